// Error numbers of the text files: 0 is success, anything greater is a failure. The values follow
// the classic BASIC file errors, so a number means the same thing wherever it is shown.
#pragma once

#include "platform/Platform.h"

#include <cerrno>

namespace quillmere::err {

inline constexpr int kOk = 0;
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIo = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;

// The error number of a write that failed with the system's error `e`.
inline int writeError(int e) {
    return e == ENOSPC || e == platform::kQuotaExceeded ? kDiskFull : kDeviceIo;
}

} // namespace quillmere::err
