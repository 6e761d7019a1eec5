// The output file of one conversion, made so that its name shows either the whole new file or
// what was there before. A regular file (or a name not taken yet) is written to a temporary
// file beside it, ".NAME.XXXXXX", which takes the name in one rename when it is published;
// anything else at the name (a device, a FIFO) is written in place.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

struct stat;

namespace quillmere {

class NewFile {
public:
    // What `open` returns when the name leads to the file that `isInput` recognises.
    static constexpr int kIsTheInput = -1;

    NewFile() = default;
    // Removes a temporary file that was never published.
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Opens `name` for writing and sets `fd`. Returns 0, kIsTheInput, or the errno of the
    // failure. An existing file that cannot be written and a missing folder fail; the file that
    // `isInput` recognises is refused before anything is written. A symbolic link stays: its
    // final target is what gets replaced.
    int open(const std::string& name, const std::function<bool(const struct stat&)>& isInput,
             int& fd);

    // Gives the temporary file the output's name. Returns 0 or the errno of the failure, after
    // which the temporary file is still there to be removed.
    int publish();

    // Removes what this conversion created: the temporary file, or a regular file written in
    // place; a device or FIFO stays. Checks the identity of the file, not just its name, since
    // the name may have been taken by another file meanwhile. Returns 0 or an errno.
    int remove();

private:
    enum class Kind { None, Temporary, RegularInPlace, SpecialInPlace };

    bool createTemporary(const std::string& target, const struct stat* replaced, int& fd);
    void forget();

    Kind m_kind = Kind::None;
    std::string m_temporary;
    std::string m_target;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    int m_ticket = -1;
    // Holds the inode of the file written, so that its number cannot pass to another file
    // while the identity check may still need it.
    int m_pin = -1;
};

} // namespace quillmere
