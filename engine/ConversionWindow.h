// The few operations of the main window that a conversion calls. The window implements them
// with real widgets; the command-line converter prints; tests script and record them.
#pragma once

#include <string_view>

namespace quillmere {

// Message box styles: sums of the classic message-box flags, one for the buttons and one for the
// icon. Every other part of the program reads the flags from here.
namespace style {
// Buttons: the low four bits.
inline constexpr int kButtonsMask = 0x0F;
inline constexpr int kOkOnly = 0;
inline constexpr int kYesNo = 4;
// Icon: the next four bits.
inline constexpr int kIconMask = 0xF0;
inline constexpr int kStopIcon = 16;
inline constexpr int kQuestionIcon = 32;
inline constexpr int kExclamationIcon = 48;
inline constexpr int kInformationIcon = 64;

// The styles the program shows.
inline constexpr int kCritical = kOkOnly | kStopIcon;
inline constexpr int kYesNoCritical = kYesNo | kStopIcon; // Yes the default
inline constexpr int kExclamation = kOkOnly | kExclamationIcon;
} // namespace style

// Message box answers.
namespace answer {
inline constexpr int kOk = 1;
inline constexpr int kYes = 6;
inline constexpr int kNo = 7;
} // namespace answer

// Mouse pointers of the main window.
namespace pointer {
inline constexpr int kDefault = 0;
inline constexpr int kWait = 11;
} // namespace pointer

class ConversionWindow {
public:
    virtual ~ConversionWindow() = default;

    // Modal: returns once the user has answered. A carriage return in the prompt starts a new
    // line.
    virtual int messageBox(std::string_view prompt, int style, std::string_view title) = 0;
    // The caption of the status label `Stato`; texts from the input are 8-bit bytes.
    virtual void setStatusCaption(std::string_view caption) = 0;
    // Repaints `Stato` at once, even while the conversion holds the event loop.
    virtual void repaintStatus() = 0;
    virtual void setMousePointer(int pointer) = 0;
    // The conversion goes on; called every few thousand entries. A window that put off painting
    // a caption can paint it now, if it is due.
    virtual void stillConverting() {}
    // True while the Fixed Width option button is selected.
    virtual bool fixedWidthSelected() = 0;
    // The new file could not be deleted after all, although the user asked for it or a failure
    // called for it. A window has no message for this; a terminal says so.
    virtual void outputNotRemoved(std::string_view name, std::string_view reason) {
        (void)name;
        (void)reason;
    }
    // Called just before the message box of a failure: the file it concerns and the reason
    // the conversion saw. The window's messages stand as they are, so by default it is unused.
    virtual void explainFailure(std::string_view file, std::string_view reason) {
        static_cast<void>(file);
        static_cast<void>(reason);
    }
};

} // namespace quillmere
