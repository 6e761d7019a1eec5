// Holds the data sync of a conversion in this process until the test lets it go: a disk or a
// share whose fdatasync takes seconds, without one. Linked into a test program, its fdatasync
// takes the place of the C library's for the engine it links too; unarmed, it is the real one.
#pragma once

namespace quillmere::testing {

class SyncHold {
public:
    // Every fdatasync from now on waits until release(); the real one then runs.
    SyncHold();
    // Releases the hold, if it still holds.
    ~SyncHold();
    SyncHold(const SyncHold&) = delete;
    SyncHold& operator=(const SyncHold&) = delete;

    // Waits until a sync has begun and is held; false after `seconds` without one.
    bool waitUntilHeld(double seconds = 30) const;
    void release();
};

} // namespace quillmere::testing
