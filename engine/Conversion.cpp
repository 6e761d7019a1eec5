#include "Conversion.h"

#include "BlockLoop.h"
#include "ConversionWindow.h"
#include "IndexHeaders.h"
#include "InputFile.h"
#include "NewFile.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

namespace quillmere {

namespace {

// A DOS text file shows a carriage return within this many characters.
constexpr std::size_t kProbeLength = 85;

// Why the input is not DOS text, or nothing when it is. A DOS text file shows a carriage return
// early; one whose lines end in a line feed alone would read as a single enormous line, unless
// such line ends were asked for. A shorter file is probed whole.
std::string whyNotDosText(InputFile& input, bool lineFeedEnds) {
    std::string probe;
    if (input.readAtMost(kProbeLength, probe) != err::kOk)
        return std::strerror(input.systemError());
    if (probe.find('\r') != std::string::npos ||
        (lineFeedEnds && probe.find('\n') != std::string::npos))
        return {};
    if (probe.empty())
        return "an empty file";
    if (probe.find('\n') != std::string::npos)
        return std::string(text::kUnixLineEnds);
    if (probe.size() < kProbeLength)
        return "no line end in its " + std::to_string(probe.size()) + " characters";
    return "no line end in its first " + std::to_string(kProbeLength) + " characters";
}

std::unique_ptr<InputFile> openInput(const std::string& name, const ConversionOptions& options,
                                     std::string& reason) {
    return options.inputDescriptor >= 0
               ? InputFile::adopt(options.inputDescriptor, options.lineFeedEnds, options.bufferSize,
                                  reason)
               : InputFile::open(name, options.lineFeedEnds, options.bufferSize, reason);
}

// One conversion: the checks in their order, the block loop, and the way out of each failure.
// The input and the new file are members, so every way out closes the one and rolls back the
// other; the end of the object puts the default pointer back.
class Conversion {
public:
    Conversion(ConversionWindow& window, const std::string& inputName,
               const std::string& outputName, const ConversionOptions& options)
        : m_window(window), m_inputName(inputName), m_outputName(outputName), m_options(options),
          m_output(options.bufferSize, options.utf8, options.sync) {}
    ~Conversion() { restorePointer(); }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    bool run();
    // What an exception means depends on how far the conversion had come.
    bool failedWith(std::string_view reason);
    // Nothing that was written can be trusted to be whole, and there may not be memory to ask:
    // the new file goes, the old output stays.
    bool outOfMemory();

private:
    bool createOutput();

    bool refuse(std::string_view message, const std::string& file, std::string_view reason);
    bool notAnIndex();
    bool damaged(std::string_view reason);
    bool readFailed();
    bool inputChanged();
    bool writeFailed(std::string_view reason);
    bool successfulEnd();
    void discardOutput();
    void restorePointer() noexcept;

    ConversionWindow& m_window;
    const std::string& m_inputName;
    const std::string& m_outputName;
    const ConversionOptions& m_options;
    std::unique_ptr<InputFile> m_input;
    NewFile m_output;
    // What the new file held before the first record: none of the input's records since then
    // means nothing worth keeping.
    unsigned long long m_bytesBeforeRecords = 0;
    bool m_waitCursor = false;
};

bool Conversion::run() {
    std::string reason;
    m_input = openInput(m_inputName, m_options, reason);
    if (!m_input)
        return refuse(text::kInputNotFound, m_inputName, reason);

    if (const std::string why = whyNotDosText(*m_input, m_options.lineFeedEnds); !why.empty())
        return refuse(text::kNotDos, m_inputName, why);

    if (!createOutput())
        return refuse(text::kOutputNotCorrect, m_outputName, m_output.reason());

    m_window.setMousePointer(pointer::kWait);
    m_waitCursor = true;

    IndexLines lines{*m_input, {}};
    const IndexKind kind = recogniseIndex(lines);
    if (m_input->failed())
        return readFailed();
    if (kind == IndexKind::NotAnIndex)
        return notAnIndex();

    RecordStream stream{lines, m_output.writer(), m_window, m_options.isoDates};
    // Written only once the input is known to be an index, so that a refused input leaves
    // nothing in a stream that cannot be taken back.
    if (m_options.header && !m_window.fixedWidthSelected() &&
        writeFieldNames(stream.output) != err::kOk)
        return writeFailed(std::strerror(stream.output.systemError()));
    m_bytesBeforeRecords = stream.output.bytesWritten();

    lines.restart();
    const BodyOutcome outcome = kind == IndexKind::Last100Uploads ? convertLast100List(stream)
                                                                  : convertDirectoryBlocks(stream);
    if (outcome == BodyOutcome::WriteFailed)
        return writeFailed(std::strerror(stream.output.systemError()));
    // Whatever else the body found, it may have been cut or padded by a writer elsewhere.
    if (m_input->changedWhileRead())
        return inputChanged();
    switch (outcome) {
    case BodyOutcome::Converted:
        // A read error also ends the writers, but the rest of the index was never converted.
        return m_input->failed() ? readFailed() : successfulEnd();
    case BodyOutcome::Damaged:
        return damaged("a block of entries without a directory marker line");
    case BodyOutcome::WriteFailed:
        return writeFailed(std::strerror(stream.output.systemError()));
    }
    return false;
}

bool Conversion::createOutput() {
    const FileIdentity input{m_input->device(), m_input->inode(), m_input->inodeHigh()};
    return m_options.outputDescriptor >= 0 ? m_output.adopt(m_options.outputDescriptor, input)
                                           : m_output.create(m_outputName, input);
}

bool Conversion::refuse(std::string_view message, const std::string& file,
                        std::string_view reason) {
    m_input.reset();
    m_window.explainFailure(file, reason);
    m_window.messageBox(message, style::kCritical, text::kErrorTitle);
    return false;
}

bool Conversion::notAnIndex() {
    m_input.reset();
    m_output.finish();
    restorePointer();
    m_window.explainFailure(m_inputName,
                            "no directory or Last100 Uploads marker in its header lines");
    m_window.messageBox(text::kNotAnIndex, style::kCritical, text::kErrorTitle);
    discardOutput();
    return false;
}

// The input could not be converted to its end, and what was written may be incomplete: the user
// decides whether the new file is deleted or kept. One without a record of the input is nothing
// to keep, and must not take the place of an old output.
bool Conversion::damaged(std::string_view reason) {
    m_input.reset();
    // A failed write would lose records silently, so that is reported instead of the question.
    if (!m_output.finish())
        return writeFailed(m_output.reason());
    restorePointer();
    m_window.explainFailure(m_inputName, reason);
    if (m_output.writer().bytesWritten() <= m_bytesBeforeRecords) {
        m_window.messageBox(text::kCorruptedHeadline, style::kCritical, text::kErrorTitle);
        discardOutput();
        return false;
    }
    if (m_window.messageBox(text::kCorrupted, style::kYesNoCritical, text::kErrorTitle) ==
        answer::kYes)
        discardOutput();
    else if (!m_output.commit())
        return writeFailed(m_output.reason());
    return false;
}

bool Conversion::readFailed() {
    if (m_input->systemError() == ENOMEM)
        return outOfMemory();
    return damaged(std::strerror(m_input->systemError()));
}

// Records converted from an input that another program was writing meanwhile may be neither the
// old index nor the new one: never kept, whatever the user would answer.
bool Conversion::inputChanged() {
    m_input.reset();
    restorePointer();
    m_window.explainFailure(m_inputName, text::kInputChanged);
    m_window.messageBox(text::kCorruptedHeadline, style::kCritical, text::kErrorTitle);
    discardOutput();
    return false;
}

bool Conversion::outOfMemory() {
    m_input.reset();
    restorePointer();
    m_window.explainFailure(m_inputName, text::kMemoryExhausted);
    m_window.messageBox(text::kNotEnoughMemory, style::kCritical, text::kErrorTitle);
    discardOutput();
    return false;
}

bool Conversion::writeFailed(std::string_view reason) {
    m_input.reset();
    restorePointer();
    m_window.explainFailure(m_outputName, reason);
    m_window.messageBox(text::kWriteError, style::kCritical, text::kErrorTitle);
    discardOutput();
    return false;
}

bool Conversion::successfulEnd() {
    m_input.reset();
    if (!m_output.commit())
        return writeFailed(m_output.reason());
    restorePointer();
    return true;
}

void Conversion::discardOutput() {
    if (!m_output.discard())
        m_window.outputNotRemoved(m_output.leftBehind(), m_output.reason());
}

void Conversion::restorePointer() noexcept {
    if (!m_waitCursor)
        return;
    m_waitCursor = false;
    try {
        m_window.setMousePointer(pointer::kDefault);
    } catch (...) {
        // Nothing may leave the conversion, not even from the window.
    }
}

bool Conversion::failedWith(std::string_view reason) {
    if (m_output.exists())
        return damaged(reason);
    if (!m_input)
        return refuse(text::kInputNotFound, m_inputName, reason);
    return refuse(text::kOutputNotCorrect, m_outputName, reason);
}

} // namespace

bool convertIndex(ConversionWindow& window, const std::string& inputName,
                  const std::string& outputName, const ConversionOptions& options) {
    Conversion conversion(window, inputName, outputName, options);
    // Views of constant texts where copying could itself run out of memory.
    std::string_view reason = "an unexpected failure";
    std::string what;
    try {
        return conversion.run();
    } catch (const std::bad_alloc&) {
        // Most likely a line too long to hold: a Unix text body after a DOS header.
        try {
            return conversion.outOfMemory();
        } catch (...) {
            return false;
        }
    } catch (const std::exception& e) {
        try {
            what = e.what();
            reason = what;
        } catch (...) {
        }
    } catch (...) {
    }
    try {
        return conversion.failedWith(reason);
    } catch (...) {
        return false;
    }
}

} // namespace quillmere
