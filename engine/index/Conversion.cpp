#include "files/InputFile.h"
#include "files/NewFile.h"
#include "index/BlockLoop.h"
#include "index/IndexHeaders.h"

#include <cerrno>
#include <exception>
#include <new>
#include <quillmere/Conversion.h>

namespace quillmere {

namespace {

using Kind = Reason::Kind;

// Why the input is not DOS text, or nothing when it is. A DOS text file shows a carriage return
// early; one whose lines end in a line feed alone would read as a single enormous line, unless
// such line ends were asked for. A shorter file is probed whole.
Reason whyNotDosText(InputFile& input, bool lineFeedEnds) {
    std::string probe;
    if (input.readAtMost(kDosProbeLength, probe) != ReadResult::Read)
        return Reason::system(input.error());
    if (probe.find('\r') != std::string::npos ||
        (lineFeedEnds && probe.find('\n') != std::string::npos))
        return {};
    if (probe.empty())
        return Reason::of(Kind::EmptyFile);
    if (probe.find('\n') != std::string::npos)
        return Reason::of(Kind::UnixLineEnds);
    Reason noLineEnd = Reason::of(Kind::NoLineEnd);
    noLineEnd.count = probe.size();
    return noLineEnd;
}

std::unique_ptr<InputFile> openInput(const std::string& name, const ConversionOptions& options,
                                     Reason& reason) {
    return options.inputDescriptor >= 0
               ? InputFile::adopt(options.inputDescriptor, options.lineFeedEnds, options.bufferSize,
                                  reason)
               : InputFile::open(name, options.lineFeedEnds, options.bufferSize, reason,
                                 options.reading);
}

// One conversion: the checks in their order, the block loop, and the way out of each failure.
// The input and the new file are members, so every way out closes the one and rolls back the
// other.
class Conversion {
public:
    Conversion(ConversionEvents& events, const std::string& inputName,
               const std::string& outputName, const ConversionOptions& options)
        : m_events(events), m_inputName(inputName), m_outputName(outputName), m_options(options),
          m_output(options.bufferSize, options.utf8, options.sync) {
        m_output.stopWhen(options.cancel);
    }

    bool run();
    // What an exception means depends on how far the conversion had come.
    bool failedWith(const Reason& reason);
    // Nothing that was written can be trusted to be whole, and there may not be memory to ask:
    // the new file goes, the old output stays. A line is named as the cause only when a line is
    // what could not be held.
    bool outOfMemory(bool lineTooLong);

private:
    bool createOutput();
    bool cancelRequested() const {
        return m_options.cancel && m_options.cancel->load(std::memory_order_relaxed);
    }

    bool fail(Failure failure, const std::string& file, const Reason& reason);
    bool damaged(const Reason& reason);
    bool readFailed();
    bool writeFailed(const Reason& reason);
    bool cancelled();
    bool successfulEnd();
    // Gives the new file its name, telling the program first when that means a sync.
    bool commitOutput();
    void discardOutput();

    ConversionEvents& m_events;
    const std::string& m_inputName;
    const std::string& m_outputName;
    const ConversionOptions& m_options;
    std::unique_ptr<InputFile> m_input;
    NewFile m_output;
    unsigned long long m_records = 0;
};

bool Conversion::run() {
    Reason reason;
    m_input = openInput(m_inputName, m_options, reason);
    if (!m_input)
        return fail(Failure::InputNotFound, m_inputName, reason);
    m_input->stopWhen(m_options.cancel);

    const Reason notDos = whyNotDosText(*m_input, m_options.lineFeedEnds);
    // Asked to stop before anything was made: nothing to undo.
    if (cancelRequested())
        return cancelled();
    if (notDos.kind != Kind::None)
        return fail(Failure::NotDosText, m_inputName, notDos);

    if (!createOutput())
        return fail(Failure::OutputNotCorrect, m_outputName, m_output.reason());

    m_events.started();

    IndexLines lines{*m_input, {}};
    const IndexKind kind = recogniseIndex(lines);
    if (cancelRequested())
        return cancelled();
    if (m_input->failed())
        return readFailed();
    if (kind == IndexKind::NotAnIndex)
        return fail(Failure::NotAnIndex, m_inputName, Reason::of(Kind::NoMarker));

    RecordStream stream{.lines = lines,
                        .output = m_output.writer(),
                        .events = m_events,
                        .style = m_options.style,
                        .isoDates = m_options.isoDates,
                        .cancel = m_options.cancel};
    // Written only once the input is known to be an index, so that a refused input leaves
    // nothing in a stream that cannot be taken back.
    if (m_options.header && m_options.style == OutputStyle::CommaDelimited &&
        writeFieldNames(stream.output) != 0)
        return writeFailed(Reason::system(stream.output.error()));

    lines.restart();
    const BodyOutcome outcome = kind == IndexKind::Last100Uploads ? convertLast100List(stream)
                                                                  : convertDirectoryBlocks(stream);
    m_records = stream.records;
    if (outcome == BodyOutcome::WriteFailed)
        return writeFailed(Reason::system(stream.output.error()));
    if (outcome == BodyOutcome::Cancelled || cancelRequested())
        return cancelled();
    // Whatever else the body found, it may have been cut or padded by a writer elsewhere.
    if (m_input->changedWhileRead())
        return fail(Failure::InputChanged, m_inputName, Reason::of(Kind::Changed));
    switch (outcome) {
    case BodyOutcome::Converted:
        // A read error also ends the writers, but the rest of the index was never converted.
        return m_input->failed() ? readFailed() : successfulEnd();
    case BodyOutcome::Damaged:
        return damaged(Reason::of(Kind::BlockWithoutDirectory));
    case BodyOutcome::WriteFailed:
    case BodyOutcome::Cancelled:
        break;
    }
    return false;
}

bool Conversion::createOutput() {
    const FileIdentity input{m_input->device(), m_input->inode(),    m_input->inodeHigh(),
                             m_input->size(),   m_input->modified(), m_input->changed()};
    if (m_options.outputDescriptor >= 0)
        return m_output.adopt(m_options.outputDescriptor, input);
    const bool created = m_output.create(m_outputName, input);
    for (const NewFile::LeftBehind& earlier : m_output.earlierLeftBehind()) {
        if (earlier.error == 0)
            m_events.strayRemoved(earlier.file);
        else
            m_events.notRemoved(earlier.file, Reason::system(earlier.error));
    }
    return created;
}

// Nothing of the new file is kept, if there is one: it goes once the program has heard why.
bool Conversion::fail(Failure failure, const std::string& file, const Reason& reason) {
    m_input.reset();
    m_events.failed(failure, file, reason);
    discardOutput();
    return false;
}

// The input could not be converted to its end, and what was written may be incomplete: the
// program decides whether the new file is deleted or kept. One without a record of the input is
// nothing to keep, and must not take the place of an old output.
bool Conversion::damaged(const Reason& reason) {
    m_input.reset();
    // A failed write would lose records silently, so that is reported instead of the question.
    if (!m_output.finish())
        return writeFailed(m_output.reason());
    if (m_records == 0)
        return fail(Failure::Damaged, m_inputName, reason);
    if (!m_events.keepPartial(m_inputName, m_records, reason, m_output.removable()))
        discardOutput();
    else if (!commitOutput())
        return writeFailed(m_output.reason());
    return false;
}

bool Conversion::readFailed() {
    if (m_input->error() == ECANCELED && cancelRequested())
        return cancelled();
    if (m_input->error() == ENOMEM)
        return outOfMemory(false);
    return damaged(Reason::system(m_input->error()));
}

bool Conversion::writeFailed(const Reason& reason) {
    // A write that waited for a reader that does not read, and stopped waiting when asked to.
    if (reason.kind == Kind::System && reason.error == ECANCELED && cancelRequested())
        return cancelled();
    return fail(Failure::WriteError, m_outputName, reason);
}

bool Conversion::cancelled() {
    m_input.reset();
    discardOutput();
    m_events.cancelled();
    return false;
}

bool Conversion::outOfMemory(bool lineTooLong) {
    return fail(Failure::OutOfMemory, m_inputName,
                lineTooLong ? Reason::of(Kind::MemoryExhausted) : Reason{});
}

bool Conversion::commitOutput() {
    if (m_output.removable())
        m_events.saving();
    return m_output.commit();
}

bool Conversion::successfulEnd() {
    m_input.reset();
    if (!commitOutput())
        return writeFailed(m_output.reason());
    m_events.finished(m_records);
    return true;
}

void Conversion::discardOutput() {
    if (!m_output.discard())
        m_events.notRemoved(m_output.leftBehind(), m_output.reason());
}

bool Conversion::failedWith(const Reason& reason) {
    if (m_output.exists())
        return damaged(reason);
    if (!m_input)
        return fail(Failure::InputNotFound, m_inputName, reason);
    return fail(Failure::OutputNotCorrect, m_outputName, reason);
}

} // namespace

bool convertIndex(ConversionEvents& events, const std::string& inputName,
                  const std::string& outputName, const ConversionOptions& options) {
    Conversion conversion(events, inputName, outputName, options);
    try {
        return conversion.run();
    } catch (const LineTooLong&) {
        // Most likely a Unix text body after a DOS header.
        try {
            return conversion.outOfMemory(true);
        } catch (...) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        try {
            return conversion.outOfMemory(false);
        } catch (...) {
            return false;
        }
    } catch (const std::exception& e) {
        try {
            Reason reason = Reason::of(Kind::Unexpected);
            reason.text = e.what();
            return conversion.failedWith(reason);
        } catch (...) {
        }
    } catch (...) {
    }
    try {
        Reason reason = Reason::of(Kind::Unexpected);
        reason.text = "an unexpected failure";
        return conversion.failedWith(reason);
    } catch (...) {
        return false;
    }
}

} // namespace quillmere
