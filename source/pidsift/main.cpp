#include "run.h"

int main(int argc, char** argv)
{
    return pidsift(argc, argv);
}
