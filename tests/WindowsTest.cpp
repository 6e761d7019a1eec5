// quillmere-convert where Windows differs: names in UTF-16, files held open without sharing,
// standard streams that a text mode would change, a process ended from outside, and what a
// replaced file keeps. An existing output survives every failure.
#include "ConverterRun.h"
#include "SystemOnly.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

namespace quillmere {
namespace {

using testing::readBytes;
using testing::runConverter;
using testing::TempDir;
using testing::writeBytes;
namespace fs = std::filesystem;

const std::string kFixtures = QUILLMERE_FIXTURES;
const std::string kOldOutput = "the old output, which must stay\r\n";

std::string fixture(const std::string& name) {
    return readBytes(kFixtures + "/" + name).value_or("");
}

// The names in the folder, in no particular order: no temporary file may stay behind.
std::vector<std::string> entriesOf(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct SurvivalCase {
    const char* name;
    std::string input; // the fixture, or empty for an input that is not there
    std::vector<std::string> options;
    std::string message;
};

void PrintTo(const SurvivalCase& c, std::ostream* os) {
    *os << c.name;
}

class ExistingOutput : public ::testing::TestWithParam<SurvivalCase> {};

TEST_P(ExistingOutput, SurvivesAFailedRun) {
    const SurvivalCase& c = GetParam();
    TempDir dir;
    writeBytes(dir / "out", kOldOutput);
    if (!c.input.empty())
        writeBytes(dir / "in", fixture(c.input));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {dir / "in", dir / "out"});
    const auto r = runConverter(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(dir / "out"), kOldOutput);
    EXPECT_EQ(entriesOf(dir).size(), c.input.empty() ? 3u : 4u) << "in, out, stdout, stderr";
}

INSTANTIATE_TEST_SUITE_P(
    Converter, ExistingOutput,
    ::testing::Values(SurvivalCase{"RefusedInput", "", {}, "Input file not found!"},
                      SurvivalCase{"NotAnIndex", "not-an-index", {}, "is not a Winsite index"},
                      // Answered Yes: the new file goes, the old one stays.
                      SurvivalCase{"DamagedAnsweredYes", "damaged-index", {}, "Yes"}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef _WIN32

// A name made of UTF-8 bytes, for the converter's command line, from a path in UTF-16.
std::string utf8Of(const fs::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

std::optional<std::string> readPath(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

#endif

TEST(WindowsNames, NonAsciiOutputNameIsWrittenAsGiven) {
    WINDOWS_ONLY("UTF-16 names");
#ifdef _WIN32
    TempDir dir;
    writeBytes(dir / "in", fixture("complete-index"));
    ASSERT_EQ(runConverter(dir, {dir / "in", dir / "plain"}).status, 0);
    const fs::path name = dir.path() / fs::path(u8"Übersicht-索引.txt");
    const auto r = runConverter(dir, {dir / "in", utf8Of(name)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readPath(name), readBytes(dir / "plain"));
#endif
}

struct HeldCase {
    const char* name;
    const char* held; // the file another program holds open without sharing it
    std::string message;
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowsSharing : public ::testing::TestWithParam<HeldCase> {};

// Another program holds a file open without sharing it: the run is refused before converting,
// in the words Windows users know for it, and the old output stays whole with nothing beside it.
TEST_P(WindowsSharing, HeldFileIsRefusedBeforeConverting) {
    WINDOWS_ONLY("sharing violations");
#ifdef _WIN32
    const HeldCase& c = GetParam();
    TempDir dir;
    writeBytes(dir / "in", fixture("complete-index"));
    writeBytes(dir / "out", kOldOutput);
    const HANDLE held = ::CreateFileW(testing::wideOf(dir / c.held).c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto r = runConverter(dir, {"--verbose", dir / "in", dir / "out"});
    ::CloseHandle(held);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": the file is in use by another program\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Converting"), std::string::npos) << "refused before converting";
    EXPECT_EQ(readBytes(dir / "out"), kOldOutput);
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"in", "out", "stderr", "stdout"}));
#endif
}

INSTANTIATE_TEST_SUITE_P(Converter, WindowsSharing,
                         ::testing::Values(HeldCase{"Output", "out",
                                                    "Output file name is not correct!"},
                                           HeldCase{"Input", "in", "Input file not found!"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader of - that went away before the records came ends the run as on Linux: without a word,
// and with the status of a program that SIGPIPE ended there.
TEST(WindowsStreams, ReaderThatWentAwayEndsItQuietly) {
    WINDOWS_ONLY("pipe errors");
#ifdef _WIN32
    TempDir dir;
    writeBytes(dir / "in", fixture("complete-index"));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    ::CloseHandle(readEnd);
    const HANDLE in = testing::inheritable("/dev/null", GENERIC_READ, OPEN_EXISTING);
    const HANDLE err = testing::inheritable(dir / "stderr", GENERIC_WRITE, CREATE_ALWAYS);
    const int status = testing::runWithHandles({dir / "in", "-"}, {}, in, writeEnd, err);
    for (const HANDLE h : {in, writeEnd, err})
        ::CloseHandle(h);
    const std::string said = readBytes(dir / "stderr").value_or("");
    EXPECT_EQ(status, 141) << said;
    EXPECT_EQ(said, "");
#endif
}

// The help names what holds on Windows, and nothing that only Linux has.
TEST(WindowsHelp, NamesWhatHoldsOnWindows) {
    WINDOWS_ONLY("help");
#ifdef _WIN32
    TempDir dir;
    const auto r = runConverter(dir, {"--help"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* said : {"code page built in", "cp437", "beside quillmere-convert.exe"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said;
    for (const char* unsaid : {"/proc", "iconv", "man ", "/usr/share", "README.md"})
        EXPECT_EQ(r.out.find(unsaid), std::string::npos) << unsaid;
#endif
}

// Names longer than MAX_PATH, in folders whose parts are each within the limit, convert whether
// or not the system's long-path setting is on.
TEST(WindowsNames, PathLongerThanMaxPathConverts) {
    WINDOWS_ONLY("MAX_PATH");
#ifdef _WIN32
    TempDir dir;
    writeBytes(dir / "in", fixture("complete-index"));
    ASSERT_EQ(runConverter(dir, {dir / "in", dir / "plain"}).status, 0);
    std::wstring folder = L"\\\\?\\" + fs::absolute(dir.path()).wstring();
    std::string name = fs::absolute(dir.path()).string();
    for (const char part : {'a', 'b'}) {
        folder += L"\\" + std::wstring(150, static_cast<wchar_t>(part));
        name += "\\" + std::string(150, part);
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << ::GetLastError();
    }
    const std::string input = name + "\\index-input";
    const std::string output = name + "\\index-output";
    ASSERT_GT(output.size(), std::size_t{MAX_PATH});
    const std::string plain = readBytes(dir / "plain").value_or("");
    {
        const HANDLE copy = ::CreateFileW((folder + L"\\index-input").c_str(), GENERIC_WRITE, 0,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(copy, INVALID_HANDLE_VALUE);
        const std::string index = fixture("complete-index");
        DWORD wrote = 0;
        ::WriteFile(copy, index.data(), static_cast<DWORD>(index.size()), &wrote, nullptr);
        ::CloseHandle(copy);
    }
    const auto r = runConverter(dir, {input, output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readPath(folder + L"\\index-output"), plain);
    // The tree goes through the long form too: the temporary folder's removal would not reach it.
    ::DeleteFileW((folder + L"\\index-input").c_str());
    ::DeleteFileW((folder + L"\\index-output").c_str());
    ::RemoveDirectoryW(folder.c_str());
    folder.resize(folder.size() - 151);
    ::RemoveDirectoryW(folder.c_str());
#endif
}

// A name that ends in dots or spaces names the file without them, as Win32 reads a name of the
// usual length, at every length about MAX_PATH (where the \\?\ form, which keeps them, takes
// over): no file is ever made that the shell cannot open or delete.
TEST(WindowsNames, TrailingDotsAndSpacesAreDroppedAtEveryLength) {
    WINDOWS_ONLY("Win32 name rules");
#ifdef _WIN32
    TempDir dir;
    writeBytes(dir / "in", fixture("complete-index"));
    ASSERT_EQ(runConverter(dir, {dir / "in", dir / "plain"}).status, 0);
    const std::string plain = readBytes(dir / "plain").value_or("");
    const std::string folder = fs::absolute(dir.path()).string() + "\\";
    // Every length with a dot and with a space; each other ending about the lengths where the
    // name, or its temporary file's, passes MAX_PATH.
    std::vector<std::pair<std::size_t, std::string>> names;
    for (std::size_t length = 240; length <= 270; ++length)
        for (const char* ending : {".", " "})
            names.emplace_back(length, ending);
    for (const std::size_t length : {240u, 248u, 252u, 258u, 259u, 260u, 270u})
        for (const char* ending : {"", "..", ". ", " ."})
            names.emplace_back(length, ending);
    for (const auto& [length, ending] : names) {
        const std::string intended =
            folder + std::string(length - folder.size() - ending.size(), 'n');
        const std::string given = intended + ending;
        SCOPED_TRACE(std::to_string(given.size()) + " characters ending in '" + ending + "'");
        const auto r = runConverter(dir, {dir / "in", given});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::wstring longForm = L"\\\\?\\" + testing::wideOf(intended);
        EXPECT_EQ(readPath(longForm), plain);
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::wstring name = entry.path().filename().wstring();
            EXPECT_TRUE(name.back() != L'.' && name.back() != L' ')
                << "a file named with its ending: " << name.size() << " characters";
            if (name.size() > 100)
                ::DeleteFileW((L"\\\\?\\" + fs::absolute(entry.path()).wstring()).c_str());
        }
    }
#endif
}

struct BriefHoldCase {
    const char* name;
    const char* held;
};

void PrintTo(const BriefHoldCase& c, std::ostream* os) {
    *os << c.name;
}

class BriefHold : public ::testing::TestWithParam<BriefHoldCase> {};

// A virus scanner that looks at a file just downloaded or written holds it for a moment: a hold
// of two seconds on the input or the existing output, from before the run starts, is waited
// out.
TEST_P(BriefHold, AtTheStartIsWaitedOut) {
    WINDOWS_ONLY("sharing violations");
#ifdef _WIN32
    TempDir dir;
    writeBytes(dir / "in", fixture("complete-index"));
    ASSERT_EQ(runConverter(dir, {dir / "in", dir / "plain"}).status, 0);
    writeBytes(dir / "out", kOldOutput);
    const HANDLE held = ::CreateFileW(testing::wideOf(dir / GetParam().held).c_str(), GENERIC_READ,
                                      0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        ::Sleep(2000);
        ::CloseHandle(held);
    });
    const auto r = runConverter(dir, {dir / "in", dir / "out"});
    release.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(dir / "out"), readBytes(dir / "plain"));
#endif
}

INSTANTIATE_TEST_SUITE_P(Converter, BriefHold,
                         ::testing::Values(BriefHoldCase{"Input", "in"},
                                           BriefHoldCase{"Output", "out"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes through `-` as they are: CR LF is neither doubled nor taken apart, in a pipe.
TEST(WindowsStreams, CrLfPassesThroughStandardStreams) {
    WINDOWS_ONLY("binary mode of the standard streams");
#ifdef _WIN32
    TempDir dir;
    const std::string index = fixture("complete-index");
    writeBytes(dir / "in", index);
    ASSERT_EQ(runConverter(dir, {"--style=comma", dir / "in", dir / "by-name"}).status, 0);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    ::SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    std::thread feeder([&] {
        DWORD wrote = 0;
        ::WriteFile(writeEnd, index.data(), static_cast<DWORD>(index.size()), &wrote, nullptr);
        ::CloseHandle(writeEnd);
    });
    const HANDLE out = testing::inheritable(dir / "piped", GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = testing::inheritable(dir / "stderr", GENERIC_WRITE, CREATE_ALWAYS);
    const int status = testing::runWithHandles({"--style=comma", "-", "-"}, {}, readEnd, out, err);
    feeder.join();
    for (const HANDLE h : {readEnd, out, err})
        ::CloseHandle(h);
    ASSERT_EQ(status, 0) << readBytes(dir / "stderr").value_or("");
    const auto byName = readBytes(dir / "by-name");
    ASSERT_TRUE(byName);
    EXPECT_NE(byName->find("\r\n"), std::string::npos);
    EXPECT_EQ(readBytes(dir / "piped"), byName);
#endif
}

#ifdef _WIN32

std::size_t countEntries(const TempDir& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

// Wine's calls between its Unix names and Windows ones, which return memory of the process
// heap; absent on Windows itself.
using NameConversion = char* (*)(const wchar_t*);
using DosNameConversion = wchar_t* (*)(const char*);

template <typename Function> Function wineCall(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
}

// Runs `wine CONVERTER ARGUMENTS` in Wine's Unix shell in `dir`, as a user's shell would
// (through the loader the scripts chose, $WINE, where they set one): Wine then gives the
// converter handles of the redirected files that it knows no name or volume of. The converter's
// exit status, or -1.
int runFromUnixShell(const TempDir& dir, const std::string& arguments) {
    const auto unixName = wineCall<NameConversion>("wine_get_unix_file_name");
    const auto dosName = wineCall<DosNameConversion>("wine_get_dos_file_name");
    std::string converter;
    if (char* name = unixName(testing::wideOf(QUILLMERE_CONVERT).c_str())) {
        converter = name;
        ::HeapFree(::GetProcessHeap(), 0, name);
    }
    std::wstring shell;
    if (wchar_t* name = dosName("/bin/sh")) {
        shell = name;
        ::HeapFree(::GetProcessHeap(), 0, name);
    }
    if (converter.empty() || shell.empty())
        return -1;
    const std::string script = "\"${WINE:-wine}\" '" + converter + "' " + arguments +
                               " 2>stderr; echo $? >status.part && mv status.part status";
    std::wstring line;
    testing::appendQuoted(line, shell);
    line += L" -c ";
    testing::appendQuoted(line, testing::wideOf(script));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring folder = dir.path().wstring();
    if (!::CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.c_str(), &startup, &process))
        return -1;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // A Unix process cannot be waited for through its handle: the shell says when it is done.
    for (int wait = 0; wait < 1200 && !fs::exists(dir.path() / "status"); ++wait)
        ::Sleep(100);
    const std::string status = readBytes(dir / "status").value_or("-1");
    return std::atoi(status.c_str());
}

#endif

struct ShellCase {
    const char* name;
    const char* arguments;
};

void PrintTo(const ShellCase& c, std::ostream* os) {
    *os << c.name;
}

class FromUnixShell : public ::testing::TestWithParam<ShellCase> {};

// The input given again as a redirected standard stream is found for what it is, as on Linux:
// never written to.
TEST_P(FromUnixShell, InputRedirectedAsAStreamIsRefusedAndKept) {
    WINDOWS_ONLY("standard handles that Wine knows no volume of");
#ifdef _WIN32
    if (!wineCall<NameConversion>("wine_get_unix_file_name"))
        GTEST_SKIP() << "needs Wine, whose Unix shell starts the converter";
    TempDir dir;
    const std::string index = fixture("complete-index");
    writeBytes(dir / "a.idx", index);
    EXPECT_EQ(runFromUnixShell(dir, GetParam().arguments), 1);
    const std::string err = readBytes(dir / "stderr").value_or("");
    EXPECT_NE(err.find("Output file name is not correct!"), std::string::npos) << err;
    EXPECT_NE(err.find("this is the input file itself; choose another name for the new index"),
              std::string::npos)
        << err;
    EXPECT_EQ(readBytes(dir / "a.idx"), index);
#endif
}

INSTANTIATE_TEST_SUITE_P(Converter, FromUnixShell,
                         ::testing::Values(ShellCase{"InputAsStandardInput", "- a.idx <a.idx"},
                                           ShellCase{"StandardOutputAppendedToInput",
                                                     "a.idx - >>a.idx"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    std::u8string output;
    std::string refusal; // empty: the name converts
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

std::u8string repeated(std::u8string_view part, int times) {
    std::u8string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

class OutputNames : public ::testing::TestWithParam<NameCase> {};

// A name part is at most 255 UTF-16 units, however many bytes of UTF-8 it takes: within that it
// converts, beyond it it is refused before anything is converted and nothing is left.
TEST_P(OutputNames, ConvertOrAreRefusedUpFront) {
    WINDOWS_ONLY("UTF-16 name parts");
#ifdef _WIN32
    const NameCase& c = GetParam();
    TempDir dir;
    writeBytes(dir / "in", fixture("complete-index"));
    ASSERT_EQ(runConverter(dir, {dir / "in", dir / "plain"}).status, 0);
    const fs::path name = dir.path() / fs::path(c.output);
    const auto r = runConverter(dir, {dir / "in", utf8Of(name)});
    if (c.refusal.empty()) {
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readPath(name), readBytes(dir / "plain"));
        EXPECT_EQ(countEntries(dir), 5u) << "in, plain, the output, stdout, stderr";
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Output file name is not correct!"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        EXPECT_EQ(countEntries(dir), 4u) << "in, plain, stdout, stderr";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Converter, OutputNames,
    ::testing::Values(
        // 214 bytes of UTF-8, 75 UTF-16 units: its temporary name is cut within a character's
        // bytes unless the cut keeps to characters.
        NameCase{"LongNonAscii", u8"a" + repeated(u8"\u4e2d", 70) + u8".txt", ""},
        NameCase{"OverlongName", repeated(u8"x", 300), "File name too long"},
        NameCase{"OverlongFolder", repeated(u8"x", 300) + u8"/out", "File name too long"}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef _WIN32

// `blocks` directory blocks of `entries` entries each, with long directory names: long progress
// captions.
std::string bigIndex(int blocks, int entries) {
    const std::string stars(40, '*');
    std::string index;
    for (int b = 0; b < blocks; ++b) {
        std::string name = "win95/d" + std::to_string(b);
        name.resize(1000, 'x');
        index += testing::dos({stars, "** Directory: ftp/pub/pc/" + name, stars});
        for (int e = 0; e < entries; ++e)
            index += testing::dos({"BEEP" + std::to_string(e) + ".ZIP      01/02/96    12345  x",
                                   "A beep, number " + std::to_string(e)});
    }
    return index;
}

// True once `count` lines have come through the pipe.
bool readLines(HANDLE pipe, int count) {
    char c = 0;
    DWORD got = 0;
    while (count > 0 && ::ReadFile(pipe, &c, 1, &got, nullptr) && got == 1)
        count -= c == '\n';
    return count == 0;
}

#endif

// Ended from outside (TerminateProcess, taskkill /f) in the middle of the input: the new file
// was made to go with the process, so nothing of it stays, and the old output is whole.
TEST(WindowsEndings, TerminatedRunLeavesNoTemporaryFile) {
    WINDOWS_ONLY("TerminateProcess");
#ifdef _WIN32
    TempDir dir;
    writeBytes(dir / "in", bigIndex(40, 300));
    writeBytes(dir / "out", kOldOutput);
    // The converter announces each directory block on stderr, into a pipe that holds only a few
    // of its captions: once the test stops reading, it waits there with its new file open.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 4096));
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const HANDLE in = testing::inheritable("/dev/null", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = testing::inheritable(dir / "stdout", GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE process =
        testing::startWithHandles({"--verbose", dir / "in", dir / "out"}, {}, in, out, writeEnd);
    ::CloseHandle(writeEnd);
    ASSERT_NE(process, nullptr);
    const bool announced = readLines(readEnd, 3);
    const std::vector<std::string> during = entriesOf(dir);
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, INFINITE);
    for (const HANDLE h : {process, readEnd, in, out})
        ::CloseHandle(h);

    EXPECT_TRUE(announced);
    EXPECT_TRUE(std::any_of(during.begin(), during.end(), [](const std::string& n) {
        return n.starts_with(".out.");
    })) << "the new file was there when the process was ended";
    EXPECT_EQ(readBytes(dir / "out"), kOldOutput);
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"in", "out", "stdout"}));
#endif
}

// What a replaced output keeps of itself: its attributes, and (on NTFS, through ReplaceFileW)
// its named streams.
TEST(WindowsReplacement, OutputKeepsItsAttributes) {
    WINDOWS_ONLY("file attributes");
#ifdef _WIN32
    TempDir dir;
    writeBytes(dir / "in", fixture("complete-index"));
    writeBytes(dir / "out", kOldOutput);
    const std::wstring out = testing::wideOf(dir / "out");
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(::SetFileAttributesW(out.c_str(), kKept));
    if ((::GetFileAttributesW(out.c_str()) & kKept) != kKept)
        GTEST_SKIP() << "needs a file system that keeps the hidden and system attributes";
    const auto r = runConverter(dir, {dir / "in", dir / "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readBytes(dir / "out"), kOldOutput);
    EXPECT_EQ(::GetFileAttributesW(out.c_str()) & kKept, kKept);
#endif
}

TEST(WindowsReplacement, OutputKeepsItsNamedStreams) {
    WINDOWS_ONLY("named streams");
#ifdef _WIN32
    TempDir dir;
    writeBytes(dir / "in", fixture("complete-index"));
    writeBytes(dir / "out", kOldOutput);
    writeBytes(dir / "out:note", "kept");
    // A file system without them takes the name for a file of its own.
    if (countEntries(dir) != 2)
        GTEST_SKIP() << "needs a file system with named streams (Wine has none)";
    const auto r = runConverter(dir, {dir / "in", dir / "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readBytes(dir / "out"), kOldOutput);
    EXPECT_EQ(readBytes(dir / "out:note"), "kept");
#endif
}

} // namespace
} // namespace quillmere
