// A scripted stand-in for the program that runs a conversion: records every event, in order,
// and answers the damaged-file question as the test says.
#pragma once

#include <quillmere/Conversion.h>
#include <quillmere/Messages.h>
#include <string>
#include <vector>

namespace quillmere::testing {

// How an event is written down, so that expectations read like the events.
inline std::string failedEvent(Failure failure) {
    return "failed " + std::string(messages::headline(failure));
}
inline std::string blockEvent(std::string_view caption) {
    return "block " + std::string(caption);
}
inline const std::string kStartedEvent = "started";
inline const std::string kFinishedEvent = "finished";
inline const std::string kKeepPartialEvent = "keep partial?";
inline const std::string kCancelledEvent = "cancelled";

class FakeEvents : public ConversionEvents {
public:
    // The answer to the damaged-file question: true keeps the records.
    bool keep = false;
    std::vector<std::string> calls;
    // What the last of them said, for tests of the details.
    std::vector<Reason> reasons;
    std::vector<std::string> files;
    unsigned long long records = 0;
    int beats = 0;
    int savings = 0;

    void started() override { calls.push_back(kStartedEvent); }
    void progress(const Progress& progress) override {
        if (progress.blockBegins)
            calls.push_back(blockEvent(messages::caption(progress)));
        else
            ++beats;
    }
    bool keepPartial(std::string_view file, unsigned long long written, const Reason& reason,
                     bool) override {
        calls.push_back(kKeepPartialEvent);
        files.emplace_back(file);
        reasons.push_back(reason);
        records = written;
        return keep;
    }
    void failed(Failure failure, std::string_view file, const Reason& reason) override {
        calls.push_back(failedEvent(failure));
        files.emplace_back(file);
        reasons.push_back(reason);
    }
    void notRemoved(std::string_view file, const Reason& reason) override {
        calls.push_back("not removed " + std::string(file));
        reasons.push_back(reason);
    }
    void strayRemoved(std::string_view file) override {
        calls.push_back("stray removed " + std::string(file));
    }
    // Kept apart from the calls, which every test of a successful run would otherwise repeat.
    void saving() override { ++savings; }
    void cancelled() override { calls.push_back(kCancelledEvent); }
    void finished(unsigned long long written) override {
        calls.push_back(kFinishedEvent);
        records = written;
    }
};

} // namespace quillmere::testing
