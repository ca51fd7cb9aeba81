// Defined in wakesched.cpp, where the fuzz target also finds it.
int wakesched(int argc, char** argv);

int main(int argc, char** argv)
{
    return wakesched(argc, argv);
}
