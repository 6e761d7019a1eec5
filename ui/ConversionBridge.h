// The bridge between the main window and a conversion running on a thread of its own: what the
// conversion tells reaches the window on the window's thread, and the window's cancel reaches the
// conversion. The window stays live meanwhile: it paints, moves and answers the desktop and
// screen readers inside a local event loop.
#pragma once

#include <QTimer>
#include <atomic>
#include <memory>
#include <quillmere/Conversion.h>
#include <string>
#include <string_view>

namespace quillmere::ui {

// What the window is told of a running conversion, always on its own thread. The texts are the
// conversion's own (names as given, reasons as found); the window puts them into words.
class ConversionView {
public:
    virtual ~ConversionView() = default;

    virtual void conversionStarted() = 0;
    // The latest place the conversion told of, at most once per ConversionBridge::kCaptionInterval
    // and once more when it ends.
    virtual void conversionProgress(const Progress& progress) = 0;
    virtual void conversionSaving() = 0;
    // These wait for the window's answer before the conversion goes on.
    virtual bool askKeepPartial(std::string_view file, const Reason& reason, bool deletable) = 0;
    virtual void showFailure(Failure failure, std::string_view file, const Reason& reason) = 0;
    virtual void noteNotRemoved(std::string_view file, const Reason& reason) = 0;
};

class ConversionBridge {
public:
    // Captions change at most this often: more would cost paints that no one can read. The one
    // pace of the status line's captions.
    static constexpr int kCaptionIntervalMs = 50;

    explicit ConversionBridge(ConversionView& view);
    ~ConversionBridge();
    ConversionBridge(const ConversionBridge&) = delete;
    ConversionBridge& operator=(const ConversionBridge&) = delete;

    // Converts `input` into `output` and returns once the conversion has ended and told
    // everything; the window's events go on meanwhile. The options' cancel is the bridge's.
    bool run(const std::string& input, const std::string& output, ConversionOptions options);
    bool running() const { return m_running; }
    // Stops the running conversion at its next step, up to the moment its new file takes its
    // name.
    void cancel() { m_cancel.store(true); }

private:
    class Events;
    struct LatestProgress;
    // Shows the latest progress, if there is any news.
    void showLatest();

    ConversionView& m_view;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
    std::unique_ptr<LatestProgress> m_latest;
    QTimer m_pace;
};

} // namespace quillmere::ui
