#include "ConversionBridge.h"

#include <QEventLoop>
#include <QMetaObject>
#include <mutex>
#include <thread>

namespace quillmere::ui {

// Where the conversion last said it was, kept by its thread and read by the window's when the
// pace allows: a fast conversion never queues more than one caption.
struct ConversionBridge::LatestProgress {
    std::mutex mutex;
    Progress::Part part = Progress::Part::Directory;
    std::string directory;
    unsigned long long bytesRead = 0;
    unsigned long long bytesTotal = 0;
    // Counts every progress told; the window shows one only when it has moved on.
    unsigned long long told = 0;
    unsigned long long shown = 0;
};

// The conversion's events, on its own thread, handed to the window's thread. What must happen
// before the conversion goes on (a question, a failure box before the new file is deleted) waits
// there; the rest is queued, in order.
class ConversionBridge::Events : public ConversionEvents {
public:
    explicit Events(ConversionBridge& bridge) : m_bridge(bridge), m_view(bridge.m_view) {}

    void started() override {
        QMetaObject::invokeMethod(
            &m_bridge.m_pace, [view = &m_view] { view->conversionStarted(); },
            Qt::QueuedConnection);
    }
    void progress(const Progress& progress) override {
        LatestProgress& latest = *m_bridge.m_latest;
        const std::lock_guard lock(latest.mutex);
        latest.part = progress.part;
        latest.directory.assign(progress.directory);
        latest.bytesRead = progress.bytesRead;
        latest.bytesTotal = progress.bytesTotal;
        ++latest.told;
    }
    void saving() override {
        QMetaObject::invokeMethod(
            &m_bridge.m_pace,
            [bridge = &m_bridge] {
                // The last caption first, then no more: the status line now tells the save.
                bridge->showLatest();
                bridge->m_pace.stop();
                bridge->m_view.conversionSaving();
            },
            Qt::QueuedConnection);
    }
    bool keepPartial(std::string_view file, unsigned long long, const Reason& reason,
                     bool deletable) override {
        bool keep = false;
        onWindow([&] { keep = m_view.askKeepPartial(file, reason, deletable); });
        return keep;
    }
    void failed(Failure failure, std::string_view file, const Reason& reason) override {
        onWindow([&] { m_view.showFailure(failure, file, reason); });
    }
    void notRemoved(std::string_view file, const Reason& reason) override {
        onWindow([&] { m_view.noteNotRemoved(file, reason); });
    }

private:
    // Runs `call` on the window's thread, the latest caption shown first, and waits for it.
    template <typename Call> void onWindow(Call call) {
        QMetaObject::invokeMethod(
            &m_bridge.m_pace,
            [&] {
                m_bridge.showLatest();
                call();
            },
            Qt::BlockingQueuedConnection);
    }

    ConversionBridge& m_bridge;
    ConversionView& m_view;
};

ConversionBridge::ConversionBridge(ConversionView& view)
    : m_view(view), m_latest(std::make_unique<LatestProgress>()) {
    m_pace.setInterval(kCaptionIntervalMs);
    QObject::connect(&m_pace, &QTimer::timeout, [this] { showLatest(); });
}

ConversionBridge::~ConversionBridge() = default;

bool ConversionBridge::run(const std::string& input, const std::string& output,
                           ConversionOptions options) {
    m_cancel.store(false);
    options.cancel = &m_cancel;
    {
        const std::lock_guard lock(m_latest->mutex);
        m_latest->told = m_latest->shown = 0;
    }
    m_running = true;
    m_pace.start();
    Events events(*this);
    bool converted = false;
    QEventLoop loop;
    std::thread worker([&] {
        converted = convertIndex(events, input, output, options);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    // The last place the conversion told of stays on the status line, also after the save.
    m_pace.stop();
    {
        const std::lock_guard lock(m_latest->mutex);
        if (m_latest->told > 0)
            m_latest->shown = m_latest->told - 1;
    }
    showLatest();
    m_running = false;
    return converted;
}

void ConversionBridge::showLatest() {
    Progress progress;
    std::string directory;
    {
        LatestProgress& latest = *m_latest;
        const std::lock_guard lock(latest.mutex);
        if (latest.told == latest.shown)
            return;
        latest.shown = latest.told;
        directory = latest.directory;
        progress = {latest.part, directory, latest.bytesRead, latest.bytesTotal};
    }
    m_view.conversionProgress(progress);
}

} // namespace quillmere::ui
