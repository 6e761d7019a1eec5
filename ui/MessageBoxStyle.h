// The window services' own terms for message boxes and the mouse pointer: sums of the classic
// message-box flags, one for the buttons and one for the icon, and the answer codes. The
// conversion knows none of them; the windows choose a style for each thing it tells.
#pragma once

namespace quillmere {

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

} // namespace quillmere
