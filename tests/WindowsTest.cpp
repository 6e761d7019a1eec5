// quillmere-convert where Windows differs: names in UTF-16, files held open without sharing, and
// standard streams that a text mode would change. An existing output survives every failure.
#include "ConverterRun.h"
#include "SystemOnly.h"

#include <algorithm>
#include <gtest/gtest.h>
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

// Another program holds the output open without sharing it: the new file cannot take its name,
// which is said, and the old file stays whole.
TEST(WindowsSharing, OutputHeldWithoutSharingFailsAndStays) {
    WINDOWS_ONLY("sharing violations");
#ifdef _WIN32
    TempDir dir;
    writeBytes(dir / "in", fixture("complete-index"));
    writeBytes(dir / "out", kOldOutput);
    const HANDLE held = ::CreateFileW(testing::wideOf(dir / "out").c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto r = runConverter(dir, {dir / "in", dir / "out"});
    ::CloseHandle(held);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error writing new index file!"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(dir / "out"), kOldOutput);
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"in", "out", "stderr", "stdout"}));
#endif
}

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

} // namespace
} // namespace quillmere
