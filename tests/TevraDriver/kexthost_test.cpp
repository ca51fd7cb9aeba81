// kexthost end to end: the built bundle and bundles made from its parts, a device arriving and leaving,
// and exactly what reaches standard output, standard error and the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What one instance logs from arrival to departure. The output is compared whole, so a second
// instance, or a finalize without its init, would not match.
const char *const bothLines = "TevraDriver::init()\nTevraDriver::finalize\n";

// Exit statuses of kexthost.
enum Status { claimed = 0, unclaimed = 1, usage = 2, badBundle = 3, badModule = 4 };

// The status stays -1 when the host did not start or was ended by a signal; an exit status lies in
// 0 to 255, so the two cannot be confused.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that is missing or empty gives an empty string. Binary mode keeps the bytes as the host
// wrote them.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh directory, removed with everything in it when the test ends.
class Scratch {
public:
    // mkdtemp writes the name it chose over the six X's, so it needs the string's own mutable
    // buffer. When it fails, path is left empty.
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "kexthost-XXXXXX").string();
        path = mkdtemp(&pattern[0]) ? fs::path(pattern) : fs::path();
    }
    // An empty path means that no directory was made, so there is nothing to remove.
    ~Scratch()
    {
        if (!path.empty())
            fs::remove_all(path);
    }
    fs::path path;
};

// Runs kexthost with the arguments and collects its two outputs and its exit status.
Outcome runHost(const std::vector<std::string> &arguments)
{
    // The outputs go to files rather than pipes, so the host can write any amount while this
    // process only waits for it; a full pipe that nobody reads would block both.
    Scratch scratch;
    fs::path out = scratch.path / "out", err = scratch.path / "err";
    // posix_spawn wants pointers to non-const characters, hence the casts. The pointers borrow
    // from arguments, which must stay unchanged until the spawn.
    std::vector<char *> argv{const_cast<char *>(KEXTHOST)};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    // The argument list ends at a null pointer, not at a count.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens these as its descriptors 1 and 2; this process's own output is left alone.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The status is filled in only when the spawn succeeded, the wait returned this very child and
    // the child exited by itself. The order of the conditions counts: pid has no value until the
    // spawn has succeeded.
    Outcome outcome;
    pid_t pid;
    int wait = 0;
    if (posix_spawn(&pid, KEXTHOST, &actions, nullptr, argv.data(), environ) == 0 && waitpid(pid, &wait, 0) == pid &&
        WIFEXITED(wait))
        outcome.status = WEXITSTATUS(wait);
    posix_spawn_file_actions_destroy(&actions);
    // Read after the wait, when the host has written all it will, and before scratch removes the
    // files on return.
    outcome.out = readAll(out);
    outcome.err = readAll(err);
    return outcome;
}

// errPart is a piece of what standard error must say, or "" when it must say nothing.
void expectOutcome(const Outcome &outcome, int status, const char *out, const char *errPart)
{
    // These are EXPECTs, so one run shows a wrong status together with the output that may explain
    // it.
    EXPECT_EQ(outcome.status, status);
    EXPECT_EQ(outcome.out, out);
    if (*errPart)
        EXPECT_NE(outcome.err.find(errPart), std::string::npos) << outcome.err;
    else
        EXPECT_EQ(outcome.err, "");
}

// One run of the host on the built bundle and everything it must leave behind.
struct HostCase {
    const char *name;
    std::vector<std::string> arguments;  // the bundle is the built one, added last when wanted
    bool withBundle;
    int status;
    const char *out;
    const char *errPart;  // a piece of what standard error must say; "" when it must say nothing
};

void PrintTo(const HostCase &c, std::ostream *out)
{
    *out << c.name;
}

// Adds nothing to its base; it gives these runs a suite name and a parameter type of their own,
// apart from MadeBundle's.
class BuiltBundle : public testing::TestWithParam<HostCase> {};

TEST_P(BuiltBundle, DeviceArrivesAndLeaves)
{
    const HostCase &c = GetParam();
    // A copy, because the shared row is const and the bundle's path may have to be added.
    std::vector<std::string> arguments = c.arguments;
    if (c.withBundle)
        arguments.push_back(TEVRA_KEXT);
    expectOutcome(runHost(arguments), c.status, c.out, c.errPart);
}

// The rows up to otherProductAsIOUSBHostDeviceGetsNothing have valid arguments: the device is
// either claimed, with both lines logged, or left unclaimed, with status 1 and nothing on either
// output. The ids may be decimal or hexadecimal, 65535 being 0xffff. IOUSBHost is a prefix of
// IOUSBHostDevice and must still not match. The remaining rows are refused for their arguments:
// 0x10000 is 65536, one more than 16 bits hold, and twoBundles names a.kext before the built
// bundle that the test adds.
const HostCase builtBundleCases[] = {
    {"placeholderDeviceLogsInitThenFinalize", {"-v", "0xffff", "-p", "0xffff"}, true, claimed, bothLines, ""},
    // The USB device class before OS X 10.11 and from 10.11 on: each has a personality of its own.
    {"claimedAsIOUSBDevice", {"-c", "IOUSBDevice", "-v", "65535", "-p", "65535"}, true, claimed, bothLines, ""},
    {"claimedAsIOUSBHostDevice", {"-c", "IOUSBHostDevice", "-v", "0xffff", "-p", "0xffff"}, true, claimed,
     bothLines, ""},
    {"otherProviderClassGetsNothing", {"-c", "IOUSBHostInterface", "-v", "0xffff", "-p", "0xffff"}, true, unclaimed,
     "", ""},
    {"prefixOfAProviderClassGetsNothing", {"-c", "IOUSBHost", "-v", "0xffff", "-p", "0xffff"}, true, unclaimed, "",
     ""},
    {"otherVendorGetsNothing", {"-v", "0x1234", "-p", "0xffff"}, true, unclaimed, "", ""},
    {"otherProductAsIOUSBHostDeviceGetsNothing", {"-c", "IOUSBHostDevice", "-v", "0xffff", "-p", "0"}, true,
     unclaimed, "", ""},
    {"noArguments", {}, false, usage, "", "usage:"},
    {"noBundle", {"-v", "1", "-p", "1"}, false, usage, "", "usage:"},
    {"noProduct", {"-v", "1"}, true, usage, "", "usage:"},
    {"vendorPastSixteenBits", {"-v", "0x10000", "-p", "1"}, true, usage, "", "usage:"},
    {"negativeVendor", {"-v", "-1", "-p", "1"}, true, usage, "", "usage:"},
    {"productNotANumber", {"-v", "1", "-p", "12x"}, true, usage, "", "usage:"},
    {"twoBundles", {"-v", "1", "-p", "1", "a.kext"}, true, usage, "", "usage:"},
};

INSTANTIATE_TEST_SUITE_P(Kexthost, BuiltBundle, testing::ValuesIn(builtBundleCases),
                         [](const testing::TestParamInfo<HostCase> &info) { return std::string(info.param.name); });

// The parts of a bundle's Info.plist, from which a fixture's file is written.
struct InfoParts {
    // The defaults make a bundle that is claimed, so a row that changes one part shows the effect
    // of that part alone. Identifier and version have to agree with those of the built module.
    std::string identifier = "jp.tevra.driver.TevraDriver";
    std::string version = "1.0.0";
    std::string executable = "TevraDriver";
    // Goes into the file as XML, not as a value, so a row can append another key and string.
    std::string libraries = "<key>com.apple.kpi.iokit</key><string>10.0</string>"
                            "<key>com.apple.kpi.libkern</key><string>10.0</string>";
    std::string ioClass = "jp_tevra_TevraDriver";  // left out when empty
    // Raw XML too, put in just before the personality closes.
    std::string personalityExtra;  // more entries of the personality
    bool withPersonality = true;

    // Joins the parts without escaping them, so a value holding < or & would change the document's
    // structure.
    std::string text() const
    {
        std::string personality;
        if (withPersonality) {
            personality = "<key>Tuner</key><dict>";
            // An empty ioClass drops the key itself, not just its value. That leaves room for
            // personalityWithBooleanClass to supply an IOClass of another type without having the
            // key twice.
            if (!ioClass.empty())
                personality += "<key>IOClass</key><string>" + ioClass + "</string>";
            // The ids are in decimal here: 4660 is 0x1234 and 22136 is 0x5678, the device that the
            // test passes to the host.
            personality += "<key>IOProviderClass</key><string>IOUSBDevice</string>"
                           "<key>idVendor</key><integer>4660</integer>"
                           "<key>idProduct</key><integer>22136</integer>" +
                           personalityExtra + "</dict>";
        }
        // Unlike IOClass, these keys stay when their value is empty, so withoutIdentifier writes
        // an empty string, which the host is expected to report as missing. Without a personality,
        // IOKitPersonalities stays as an empty dictionary.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
               "<key>CFBundleVersion</key><string>" + version + "</string>"
               "<key>CFBundleExecutable</key><string>" + executable + "</string>"
               "<key>OSBundleLibraries</key><dict>" + libraries + "</dict>"
               "<key>IOKitPersonalities</key><dict>" + personality + "</dict>"
               "</dict></plist>\n";
    }
};

// One made bundle and what the host must make of it.
struct FixtureCase {
    const char *name;
    // Changes the parts and answers "" to write them, or answers a text of its own, or null for no Info.plist.
    const char *(*edit)(InfoParts &);
    int status;
    const char *out;
    const char *errPart;
};

void PrintTo(const FixtureCase &c, std::ostream *out)
{
    *out << c.name;
}

class MadeBundle : public testing::TestWithParam<FixtureCase> {};

// The fixture's device is vendor 0x1234, product 0x5678; the bundle's module is the built one.
TEST_P(MadeBundle, IsReadLoadedAndMatched)
{
    const FixtureCase &c = GetParam();
    Scratch scratch;
    fs::path contents = scratch.path / "Fixture.kext" / "Contents";
    fs::create_directories(contents / "MacOS");
    // The link always has this name, whatever the parts say, so a row that names another
    // executable points at nothing.
    fs::create_symlink(TEVRA_MODULE, contents / "MacOS" / "TevraDriver");
    InfoParts parts;
    // The edit runs before text(), which then sees the changed parts. A blank text such as " " is
    // not empty and is written as it stands. The stream is a temporary, so the file is flushed and
    // closed at the end of the statement, before the host reads it.
    if (const char *own = c.edit(parts))
        std::ofstream(contents / "Info.plist") << (*own ? std::string(own) : parts.text());

    // scratch outlives this call, so the bundle is there until the host has ended.
    expectOutcome(runHost({"-v", "0x1234", "-p", "0x5678", (scratch.path / "Fixture.kext").string()}), c.status, c.out,
                  c.errPart);
}

// The rows follow the host's progress: the bundle's file and entries (badBundle), then its module
// (badModule), then the search for a class to start (unclaimed). The lambda that answers null
// states its return type, since a bare nullptr would not deduce to a const char pointer.
const FixtureCase madeBundleCases[] = {
    {"wellFormed", [](InfoParts &) { return ""; }, claimed, bothLines, ""},
    {"withoutInfoPlist", [](InfoParts &) -> const char * { return nullptr; }, badBundle, "",
     "Info.plist: No such file or directory"},
    {"blankInfoPlist", [](InfoParts &) { return " "; }, badBundle, "", "not a property list"},
    {"oversizedInfoPlist",
     [](InfoParts &) {
         // One byte over the limit: 1 << 20 is 1048576, and one more space is added. Static,
         // because the pointer returned must stay valid after the lambda has ended.
         static const std::string huge((1 << 20) + 1, ' ');
         return huge.c_str();
     },
     badBundle, "", "larger than 1048576 bytes"},
    {"truncatedXml", [](InfoParts &) { return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBund"; },
     badBundle, "", "not a property list"},
    {"arrayAtRoot", [](InfoParts &) { return "<plist version=\"1.0\"><array/></plist>"; }, badBundle, "",
     "not a property list"},
    {"withoutIdentifier", [](InfoParts &p) { p.identifier = ""; return ""; }, badBundle, "",
     "CFBundleIdentifier is missing"},
    {"executableOutsideTheBundle", [](InfoParts &p) { p.executable = "../../TevraDriver"; return ""; }, badBundle, "",
     "is not a file name"},
    {"libraryNotProvided",
     [](InfoParts &p) { p.libraries += "<key>com.apple.iokit.IOUSBFamily</key><string>1.8</string>"; return ""; },
     badBundle, "", "com.apple.iokit.IOUSBFamily is not provided here"},
    {"personalityWithData", [](InfoParts &p) { p.personalityExtra = "<key>Blob</key><data>AAEC</data>"; return ""; },
     badBundle, "", "Blob is not a string or an integer"},
    {"personalityWithoutClass", [](InfoParts &p) { p.ioClass = ""; return ""; }, badBundle, "", "IOClass is missing"},
    {"personalityWithBooleanClass", [](InfoParts &p) { p.ioClass = ""; p.personalityExtra = "<key>IOClass</key><true/>";
         // The class is emptied first, so that this boolean is the personality's one IOClass.
         return ""; }, badBundle, "", "IOClass is not a string or an integer"},
    {"otherIdentifierThanTheModule", [](InfoParts &p) { p.identifier = "jp.tevra.driver.Other"; return ""; },
     badModule, "", "another identifier or version"},
    {"otherVersionThanTheModule", [](InfoParts &p) { p.version = "1.0.1"; return ""; }, badModule, "",
     "another identifier or version"},
    {"executableMissing", [](InfoParts &p) { p.executable = "Missing"; return ""; }, badModule, "", "Missing"},
    {"classNotInTheModule", [](InfoParts &p) { p.ioClass = "jp_tevra_Other"; return ""; }, unclaimed, "",
     "class jp_tevra_Other is not loaded"},
    {"classNotAService", [](InfoParts &p) { p.ioClass = "OSString"; return ""; }, unclaimed, "",
     "class OSString is not an IOService"},
    {"withoutPersonalities", [](InfoParts &p) { p.withPersonality = false; return ""; }, unclaimed, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Kexthost, MadeBundle, testing::ValuesIn(madeBundleCases),
                         [](const testing::TestParamInfo<FixtureCase> &info) { return std::string(info.param.name); });

}
