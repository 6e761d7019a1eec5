// The few operations of the main window that a conversion calls. The window implements them
// with real widgets; the command-line converter prints; tests script and record them.
#pragma once

#include <string_view>

namespace quillmere {

// Message box styles, as sums of the classic message-box flags.
namespace style {
inline constexpr int kOkOnly = 0;
inline constexpr int kCritical = 16;      // OK button, stop icon
inline constexpr int kYesNoCritical = 20; // Yes and No buttons, stop icon, Yes the default
inline constexpr int kExclamation = 48;   // OK button, exclamation icon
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
    // True while the Fixed Width option button is selected.
    virtual bool larghFissa() = 0;
};

} // namespace quillmere
