// The last seconds of a conversion, at its own data sync, held as a slow disk or share would hold
// it: a cancel is honoured until the new file takes its name, and only then is the run a success.
#include "FakeEvents.h"
#include "Fixture.h"
#include "SampleIndex.h"
#include "SyncHold.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <quillmere/Conversion.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillmere::testing {
namespace {

constexpr std::string_view kOldOutput = "the old output\r\n";

// The names in `folder`, the output's and any temporary file's.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SyncHeld : public ::testing::TestWithParam<bool> {
protected:
    // Whether the output existed before the run.
    bool replacing() const { return GetParam(); }

    void SetUp() override {
        writeBytes(m_dir / "in.idx", sample::kIndex);
        if (replacing())
            writeBytes(m_dir / "out.txt", kOldOutput);
        m_options.cancel = &m_cancel;
    }

    // Starts the conversion; it runs until the hold lets its sync go.
    std::future<bool> start() {
        return std::async(std::launch::async, [this] {
            return convertIndex(m_events, m_dir / "in.idx", m_dir / "out.txt", m_options);
        });
    }

    TempDir m_dir;
    FakeEvents m_events;
    std::atomic<bool> m_cancel{false};
    ConversionOptions m_options;
};

TEST_P(SyncHeld, CancelDuringTheSyncKeepsTheOldOutputAndLeavesNothing) {
    SyncHold hold;
    std::future<bool> run = start();
    ASSERT_TRUE(hold.waitUntilHeld());
    m_cancel.store(true);
    hold.release();
    EXPECT_FALSE(run.get());

    EXPECT_EQ(m_events.calls.back(), kCancelledEvent);
    EXPECT_EQ(readBytes(m_dir / "out.txt"),
              replacing() ? std::optional<std::string>(kOldOutput) : std::nullopt);
    const std::vector<std::string> expected = replacing()
                                                  ? std::vector<std::string>{"in.idx", "out.txt"}
                                                  : std::vector<std::string>{"in.idx"};
    EXPECT_EQ(namesIn(m_dir.path()), expected) << "no temporary file stays";
}

TEST_P(SyncHeld, SavingIsToldBeforeTheSyncAndTheRunSucceedsWhenLeftAlone) {
    SyncHold hold;
    std::future<bool> run = start();
    ASSERT_TRUE(hold.waitUntilHeld());
    EXPECT_EQ(m_events.savings, 1) << "the program hears of the sync as it begins";
    EXPECT_NE(m_events.calls.back(), kFinishedEvent);
    hold.release();
    EXPECT_TRUE(run.get());
    EXPECT_EQ(m_events.calls.back(), kFinishedEvent);
    EXPECT_EQ(readBytes(m_dir / "out.txt"), sample::kIndexFixed);
}

INSTANTIATE_TEST_SUITE_P(Output, SyncHeld, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Existing" : "New"; });

TEST(SyncHeldAfterTheName, CancelOnceTheNewFileHasItsNameIsASuccess) {
    // The only sync after the rename is the folder's, which is fsync, not fdatasync: a cancel set
    // once the conversion has told it finished changes nothing.
    TempDir dir;
    writeBytes(dir / "in.idx", sample::kIndex);
    writeBytes(dir / "out.txt", kOldOutput);
    std::atomic<bool> cancel{false};
    struct CancelWhenFinished : FakeEvents {
        std::atomic<bool>* cancel = nullptr;
        void finished(unsigned long long written) override {
            cancel->store(true);
            FakeEvents::finished(written);
        }
    } events;
    events.cancel = &cancel;
    ConversionOptions options;
    options.cancel = &cancel;
    EXPECT_TRUE(convertIndex(events, dir / "in.idx", dir / "out.txt", options));
    EXPECT_EQ(readBytes(dir / "out.txt"), sample::kIndexFixed);
}

TEST(SyncSkipped, NoSavingIsToldForAStream) {
    // Standard output is written in place: there is nothing to save before a name.
    TempDir dir;
    writeBytes(dir / "in.idx", sample::kIndex);
    const int fd = ::open((dir / "stream").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    FakeEvents events;
    ConversionOptions options;
    options.outputDescriptor = fd;
    EXPECT_TRUE(convertIndex(events, dir / "in.idx", "standard output", options));
    ::close(fd);
    EXPECT_EQ(events.savings, 0);
}

} // namespace
} // namespace quillmere::testing
