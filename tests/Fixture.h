// Small files on disk for tests: a private folder that is removed afterwards, and helpers to
// write and read exact bytes.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::testing {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
#ifdef _WIN32
        // No mkdtemp: a name made of the time and a counter, taken only if it is new.
        static unsigned counter = 0;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0;; ++attempt) {
            m_path = fs::temp_directory_path() /
                     ("quillmere-test-" + std::to_string(now) + "-" + std::to_string(++counter));
            std::error_code error;
            if (fs::create_directory(m_path, error))
                break;
            if (attempt > 100)
                std::abort();
        }
#else
        std::string pattern = (fs::temp_directory_path() / "quillmere-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
#endif
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(std::string_view name) const {
        return (m_path / name).string();
    }
    const fs::path& path() const {
        return m_path;
    }

private:
    fs::path m_path;
};

inline void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes, or nothing when it does not exist.
inline std::optional<std::string> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lines as a DOS text file: each ended by CR LF, the last one too unless told otherwise.
inline std::string dos(std::initializer_list<std::string_view> lines, bool finalLineEnd = true) {
    std::string out;
    for (std::string_view line : lines) {
        out += line;
        out += "\r\n";
    }
    if (!finalLineEnd && lines.size() > 0)
        out.resize(out.size() - 2);
    return out;
}

} // namespace quillmere::testing
