// Tests of what only one system has are skipped on the other, each with the reason it names.
#pragma once

#include <gtest/gtest.h>

namespace quillmere::testing {

#ifdef _WIN32
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif

} // namespace quillmere::testing

// Skips the rest of the test unless it runs on a POSIX system: `what` names what it needs, as in
// POSIX_ONLY("signals").
#define POSIX_ONLY(what)                                                                           \
    do {                                                                                           \
        if (::quillmere::testing::kOnWindows)                                                      \
            GTEST_SKIP() << "POSIX " what;                                                         \
    } while (false)

#define WINDOWS_ONLY(what)                                                                         \
    do {                                                                                           \
        if (!::quillmere::testing::kOnWindows)                                                     \
            GTEST_SKIP() << "Windows " what;                                                       \
    } while (false)
