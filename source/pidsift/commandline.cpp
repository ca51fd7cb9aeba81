#include "commalist.h"
#include "countedlist.h"
#include "piece.h"
#include "run.h"
#include "services.h"
#include "status.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Option texts and their storage, the NUL included.
constexpr std::size_t inputPathSize = 1024;
constexpr std::size_t outputNamesSize = nameListSize;
constexpr std::size_t splitTextSize = 1024;

// Reading stops at the first word that is not an option; glibc permutes the words unless told not to.
#ifdef __GLIBC__
constexpr char optionString[] = "+efFkrm:n:i:o:s:c:";
#else
constexpr char optionString[] = "efFkrm:n:i:o:s:c:";
#endif

// Copies text into out (size bytes); false when it does not fit, for a cut name would open the wrong file.
bool storeText(char* out, std::size_t size, const char* text)
{
    std::size_t length = std::strlen(text);
    if (length >= size)
        return false;
    std::memcpy(out, text, length + 1);
    return true;
}

// A decimal number as atol reads it, held to the range of a 32-bit int; *whole, when given, says
// whether the text is that number and nothing more.
int readNumber(const char* text, bool* whole = nullptr)
{
    char* end;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    const bool held = errno != ERANGE && value <= INT_MAX && value >= INT_MIN;
    if (whole)
        *whole = held && end != text && *end == '\0';
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Whether an item of the output-name list is standard output.
bool namesStandardOutput(const char* outputNames)
{
    const int items = dataCount(outputNames, ',');
    for (int j = 1; j <= items; j++) {
        char name[nameSize];
        if (dataToIndexOfStr(outputNames, ',', j, name) == 0 && std::strcmp(name, Piece::standardOutput) == 0)
            return true;
    }
    return false;
}

// Options that do not go together: refused before anything is read or written.
int clash(const char* rule, Failure* why)
{
    if (why)
        why->set(nullptr, 0, rule);
    return PassResult::optionsClash;
}

} // namespace

bool readMarks(const char* splitText, int* marks, MarkItemTold told)
{
    countedList::clear(marks);
    const int items = dataCount(splitText, ',');
    for (int j = 1; j <= items; j++) {
        char item[splitItemSize];
        if (dataToIndexOfStr(splitText, ',', j, item) != 0)
            return false;
        bool whole;
        const int value = readNumber(item, &whole);
        const bool cuts = value > 0 && marks[0] < countedList::markCapacity;
        if (cuts)
            countedList::append(marks, countedList::markCapacity, value);
        if (told && (!whole || !cuts))
            told(item, value, !cuts);
    }
    return true;
}

namespace {

// getopt keeps its place in globals: start every reading afresh.
void restartOptions()
{
#ifdef __GLIBC__
    optind = 0;
#else
    optreset = 1;
    optind = 1;
#endif
}

} // namespace

void usage()
{
    std::puts("Usage   : pidsift -m <mode> | -i <mpeg-ts file> | -o <Splitte out file> | -s <seconds>| -c <seconds>");
    std::puts("Options :");
    std::puts("     -m : Do Mode.(0 = Remove 1 seg PID, 1~3 = output HD of SubChannel, 16 = Splitting a file in a specified seconds)");
    std::puts("     -i : Analaysis MPEG-TS File Path.");
    std::puts("     -o : Splitte Output File Path. '-o xxx,xxx,xxx'");
    std::puts("     -s : Analysis PMT Packet length of time in seconds.");
    std::puts("     -c : Splitting a file. The split position in in a specified seconds. '-c xxx,xxx,xxx'");
    std::puts("      ? : Display this Menu.");
    std::puts("-----------------------------------------------------------------------------");
}

int pidsift(int argc, char** argv, Failure* why, Progress* progress, LeftOut* leftOut, MarkItemTold told)
{
    Request request;   // its mode stays -1 when none is given
    char inputPath[inputPathSize] = "";
    char outputNames[outputNamesSize] = "";
    char splitText[splitTextSize] = "";
    char serviceText[splitTextSize] = "";

    restartOptions();
    int option;
    while ((option = getopt(argc, argv, optionString)) != -1) {
        bool stored = true;
        switch (option) {
        case 'e':
            request.programmeCuts = true;
            break;
        case 'f':
            request.keeping = Keeping::all;
            break;
        case 'F':
            request.keeping = Keeping::none;
            break;
        case 'k':
            request.keyFrames = true;
            break;
        case 'm':
            request.mode = readNumber(optarg);
            break;
        case 'n':
            stored = storeText(serviceText, sizeof serviceText, optarg);
            break;
        case 'r':
            request.rewriting = true;
            break;
        case 's':
            request.analysisSeconds = readNumber(optarg);
            break;
        case 'i':
            stored = storeText(inputPath, sizeof inputPath, optarg);
            break;
        case 'o':
            stored = storeText(outputNames, sizeof outputNames, optarg);
            break;
        case 'c':
            stored = storeText(splitText, sizeof splitText, optarg);
            break;
        default:
            stored = false;
            break;
        }
        if (!stored) {
            usage();
            return PassResult::done;
        }
    }

    // Cuts come from the lengths or from the programmes, never from both.
    countedList::storage<countedList::markCapacity> marks;
    const bool byId = serviceText[0] != '\0';
    if (outputNames[0] == '\0' || inputPath[0] == '\0' || (request.mode == -1 && !byId) ||
        !readMarks(splitText, marks) || (request.programmeCuts && splitText[0] != '\0')) {
        usage();
        return PassResult::done;
    }
    countedList::storage<serviceIdCapacity> serviceIds;
    if (byId && request.mode != -1)
        return clash("-n chooses the services by id: it takes no -m", why);
    if (byId && !readServiceIds(serviceText, serviceIds))
        return clash("-n takes service ids, decimal or hex after 0x (1 to 65535), at most 63", why);
    if ((splitText[0] != '\0' || request.programmeCuts) && namesStandardOutput(outputNames))
        return clash("standard output (-o -) takes one whole copy: no -c or -e", why);
    if (byId) {
        request.serviceIds = serviceIds;
        request.rewriting = true;
    }
    // Told only of a command line that runs: the items are read again, as they were.
    if (told)
        readMarks(splitText, marks, told);
    request.inputPath = inputPath;
    request.outputNames = outputNames;
    request.marks = marks;
    const int result = runPasses(request, why, progress, leftOut);
    if (result != modeRefused)
        return result;
    usage();
    return PassResult::done;
}
