// make_index: writes a synthetic but realistic archive index of a chosen size, for the benchmark.
//
//   make_index [--last100] [--seed N] SIZE OUTPUT
//
// SIZE is in bytes, with an optional K, M or G suffix (powers of 1024). The file ends at the last
// complete entry that fits, so it is at most SIZE bytes and short of it by less than one entry.
// The same arguments always give the same bytes.
//
// Without --last100 the file is a complete INDEX: directory blocks, each a header of "*" lines
// naming its directory and an empty line, then its entries. With --last100 it is a Last100Uploads
// list: one header, then entries whose 48-column path field names the file. Every line ends in
// CR LF; some descriptions carry Latin-1 letters, double quotes or surrounding spaces.
//
// On success it prints one line to standard output:
//   bytes=B blocks=N entries=E fixed_bytes=F
// where F is the size the Fixed Width conversion of the file must have, so callers can check it.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// splitmix64: tiny, fast, and the same on every platform (unlike the std distributions).
class Random {
public:
    // Any seed will do, zero included, since the state is stepped before its first use.
    explicit Random(std::uint64_t seed) : m_state(seed) {}

    // Each call adds an odd constant to the state and scrambles a copy of it. The additions and
    // multiplications are meant to wrap modulo 2^64.
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    std::uint32_t below(std::uint32_t n) {
        // Scales the upper 32 bits of a draw by n instead of taking a remainder: an upper half of
        // 0x80000000 with n = 100 gives 50. The product is formed in 64 bits, so it cannot
        // overflow, and for n above zero the result stays below n.
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
    // 0.0 .. 1.0
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uses up one draw whatever the answer; percent(60) is true for the draws 0 to 59.
    bool percent(std::uint32_t p) { return below(100) < p; }
    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& from) {
        return from[below(N)];
    }

private:
    // The whole state of the generator. Everything random in the file comes from this one
    // sequence, so adding, dropping or moving a draw changes all that follows it for the same
    // seed.
    std::uint64_t m_state;
};

using Words = std::string_view;

// directoryName() walks this table by index and pick() draws from it, so its order and length both
// shape the output.
constexpr std::array<Words, 48> kAreas = {
    "access",   "anti-vir", "backup",   "business", "cdrom",   "comm",    "compress", "database",
    "demo",     "desktop",  "diskutil", "editors",  "educate", "finance", "fonts",    "games",
    "graphics", "hardware", "home",     "html",     "icons",   "inet",    "java",     "kids",
    "language", "mail",     "math",     "misc",     "modem",   "music",   "network",  "printer",
    "programr", "science",  "screensv", "security", "sounds",  "sysutil", "text",     "tools",
    "util",     "vbasic",   "video",    "wallpapr", "winsock", "www",     "delphi",   "ftp"};

constexpr std::array<Words, 12> kSubAreas = {"misc",    "new",   "old",   "patches",
                                             "drivers", "tools", "demos", "updates",
                                             "extras",  "share", "lite",  "pro"};

constexpr std::array<Words, 40> kStems = {
    "win",  "beep",  "wav",  "zip",  "font",  "icon", "mail", "ftp",  "net",   "disk",
    "calc", "edit",  "note", "pad",  "clip",  "snap", "view", "pic",  "gif",   "jpg",
    "tool", "kit",   "chk",  "scan", "virus", "back", "sync", "time", "clock", "game",
    "card", "chess", "puz",  "word", "spell", "fax",  "term", "dial", "tcp",   "cd"};

// Repeats act as weights: "zip" fills three of the six places, so it is drawn half the time.
constexpr std::array<Words, 6> kExtensions = {"zip", "zip", "zip", "exe", "txt", "lzh"};

constexpr std::array<Words, 96> kWords = {
    "a",        "the",     "for",      "and",      "with",        "of",          "to",
    "your",     "Windows", "95",       "NT",       "shareware",   "freeware",    "utility",
    "program",  "tool",    "fast",     "small",    "easy",        "powerful",    "full",
    "featured", "32-bit",  "version",  "update",   "new",         "release",     "fixes",
    "bugs",     "adds",    "support",  "files",    "file",        "manager",     "viewer",
    "editor",   "player",  "sound",    "sounds",   "WAV",         "MIDI",        "music",
    "icons",    "fonts",   "TrueType", "desktop",  "screen",      "saver",       "wallpaper",
    "game",     "arcade",  "puzzle",   "cards",    "chess",       "Internet",    "e-mail",
    "FTP",      "Web",     "browser",  "HTML",     "modem",       "dialer",      "terminal",
    "TCP/IP",   "Winsock", "network",  "printer",  "disk",        "backup",      "compress",
    "archive",  "ZIP",     "virus",    "scanner",  "clock",       "calendar",    "scheduler",
    "database", "address", "book",     "finance",  "checkbook",   "spreadsheet", "math",
    "learning", "kids",    "tutorial", "language", "Visual",      "Basic",       "Delphi",
    "C++",      "source",  "included", "Requires", "VBRUN300.DLL"};

// Each accented letter is a single byte. Some literals are split because a hex escape swallows
// every hex digit after it: "\xe7" directly followed by "a" would be read as one longer escape.
constexpr std::array<Words, 14> kLatin1 = {"caf\xe9",
                                           "Fran\xe7"
                                           "ais",
                                           "M\xfcller",
                                           "Espa\xf1ol",
                                           "\xa9 1996",
                                           "na\xefve",
                                           "r\xe9sum\xe9",
                                           "Z\xfcrich",
                                           "\xc5ngstr\xf6m",
                                           "se\xf1or",
                                           "\xbd price",
                                           "d\xe9j\xe0 vu",
                                           "Gr\xfc\xdf"
                                           "e",
                                           "\xa3"
                                           "10 registration"};

constexpr std::array<Words, 6> kQuoted = {"\"Pro\"",  "\"Lite\"", "\"Deluxe\"",
                                          "\"Gold\"", "\"Plus\"", "\"Turbo\""};

constexpr std::string_view kStars =
    "********************************************************************************";

// These widths are minimums. The size sums take the larger of the width and the name's length, so
// a longer name counts in full.
constexpr std::size_t kFixedDirectoryWidth = 28;
constexpr std::size_t kFixedFileNameWidth = 19;
constexpr std::size_t kPathFieldWidth = 48;

// Only ever lengthens: a string already at or past the width is left as it is, with no space added
// after it.
void padTo(std::string& s, std::size_t width) {
    if (s.size() < width)
        s.append(width - s.size(), ' ');
}

void appendNumber(std::string& s, std::uint64_t n) {
    s += std::to_string(n);
}

// "03/15/97"
void appendDate(std::string& s, Random& r) {
    char date[9];
    // Days stop at 28 so that the date exists in any month, and years run from 94 to 97. The text
    // is always eight characters, which with the terminator fills the buffer exactly.
    std::snprintf(date, sizeof date, "%02u/%02u/%02u", 1 + r.below(12), 1 + r.below(28),
                  94 + r.below(4));
    s += date;
}

// A file size right-aligned in six columns.
void appendSize(std::string& s, Random& r) {
    char size[16];
    // u stays below 1, and cubing it favours small values: u = 0.5 gives 1000 + 0.125 * 998000 =
    // 125750. The result stays below 999000, so it never outgrows its six columns, which the
    // callers' size sums count on.
    const double u = r.unit();
    // Mostly tens to hundreds of kilobytes, a few large ones.
    const unsigned bytes = 1000 + static_cast<unsigned>(u * u * u * 998000.0);
    std::snprintf(size, sizeof size, "%6u", bytes);
    s += size;
}

// An 8.3 DOS file name: at most 12 characters.
std::string fileName(Random& r) {
    std::string name{r.pick(kStems)};
    if (r.percent(60))
        name += r.pick(kStems);
    // Six letters leave room for the two digits that may follow: "calc" and "spell" make
    // "calcspell", cut to "calcsp", then perhaps "calcsp42" and "calcsp42.zip".
    if (name.size() > 6)
        name.resize(6);
    if (r.percent(50))
        appendNumber(name, r.below(100));
    if (name.size() > 8)
        name.resize(8);
    name += '.';
    name += r.pick(kExtensions);
    return name;
}

std::string title(Random& r) {
    std::string t;
    // Two to four words, followed by a version from 1.0 to 5.9.
    const std::uint32_t words = 2 + r.below(3);
    for (std::uint32_t i = 0; i < words; ++i) {
        if (i > 0)
            t += ' ';
        t += r.pick(kWords);
    }
    t += " v";
    appendNumber(t, 1 + r.below(5));
    t += '.';
    appendNumber(t, r.below(10));
    return t;
}

std::string description(Random& r) {
    std::string d;
    if (r.percent(10))
        d.append(1 + r.below(4), ' ');
    const std::uint32_t words = 5 + r.below(14);
    // Picks the place of the one special word in advance. The value `words` stands for none,
    // because the loop index never reaches it.
    const std::uint32_t latin1At = r.percent(6) ? r.below(words) : words;
    const std::uint32_t quotedAt = r.percent(2) ? r.below(words) : words;
    for (std::uint32_t i = 0; i < words; ++i) {
        if (i > 0)
            d += ' ';
        // When both special words fall on the same place the Latin-1 one wins and the quoted one
        // is left out.
        if (i == latin1At)
            d += r.pick(kLatin1);
        else if (i == quotedAt)
            d += r.pick(kQuoted);
        else
            d += r.pick(kWords);
    }
    // There are at least five words, so a character other than a space is always found. Only a to
    // z is raised; a digit, a quote or a Latin-1 byte at the start stays as it is.
    const std::size_t first = d.find_first_not_of(' ');
    if (d[first] >= 'a' && d[first] <= 'z')
        d[first] = static_cast<char>(d[first] - 'a' + 'A');
    d += '.';
    if (r.percent(5))
        d.append(1 + r.below(6), ' ');
    return d;
}

// The name depends on the block number alone and uses no draws. Blocks 0 to 47 are plain areas;
// block 48 starts over with a subarea, "win95/access/new"; from block 624 (48 * 13) a number is
// added, giving "win95/access/new1".
std::string directoryName(std::uint64_t block) {
    const std::uint64_t areas = kAreas.size();
    const std::uint64_t subs = kSubAreas.size();
    std::string name = "win95/";
    name += kAreas[block % areas];
    if (block >= areas) {
        name += '/';
        name += kSubAreas[(block / areas) % subs];
        if (block >= areas * (subs + 1))
            appendNumber(name, block / (areas * (subs + 1)));
    }
    return name;
}

// `files` is the number of entries planned for the block. The last block may hold fewer, as the
// size limit can end it early.
std::string blockHeader(const std::string& name, std::uint32_t files, Random& r) {
    std::string h;
    h += kStars;
    h += "\r\n** Directory: ftp/pub/pc/";
    h += name;
    h += "\r\n** ";
    appendNumber(h, files);
    h += " files, last updated ";
    appendDate(h, r);
    h += "\r\n";
    h += kStars;
    h += "\r\n\r\n";
    return h;
}

// Entries per block: most blocks hold some hundreds, a few hold thousands.
std::uint32_t blockEntries(Random& r) {
    // The cube makes short blocks common: u = 0.5 gives 1 + 375 = 376 entries. The range is 1 to
    // 3000, so no block is planned empty.
    const double u = r.unit();
    return 1 + static_cast<std::uint32_t>(u * u * u * 3000.0);
}

// Counted as text enters the Writer's buffer, not as it reaches the file, so the figures hold only
// once finish() has succeeded.
struct Totals {
    std::uint64_t bytes = 0;
    std::uint64_t blocks = 0;
    std::uint64_t entries = 0;
    std::uint64_t fixedBytes = 0;
};

// Collects the text in memory and hands it to the stream in large pieces. A failed write is only
// remembered, and finish() reports it. There is no flush on destruction, so finish() must be
// called before the stream is closed; the stream itself belongs to the caller.
class Writer {
public:
    Writer(std::FILE* out, std::uint64_t limit) : m_out(out), m_limit(limit) {
        // put() appends before it checks the size, so the buffer can pass the flush mark by one
        // text. The extra room spares a reallocation then.
        m_buffer.reserve(kFlushAt + 4096);
    }

    // Writes one entry, preceded by the header of its block when that is still pending (the
    // header is then emptied), and counts its bytes in the Fixed Width output. False, and
    // nothing written, when it would take the file past its size.
    bool addEntry(std::string& header, std::string_view entry, std::uint64_t fixedBytes) {
        // Header and entry are weighed together, so a header is never written without an entry
        // after it. Filling the limit exactly is allowed.
        if (totals.bytes + header.size() + entry.size() > m_limit)
            return false;
        if (!header.empty()) {
            put(header);
            // The caller's string is emptied so that the block's later entries go out without a
            // header.
            header.clear();
            ++totals.blocks;
        }
        put(entry);
        ++totals.entries;
        totals.fixedBytes += fixedBytes;
        return true;
    }

    // The last piece is still in the buffer here. The stream is flushed as well, because fwrite
    // may have accepted bytes whose write fails only later.
    bool finish() {
        flush();
        return !m_failed && std::fflush(m_out) == 0;
    }

    Totals totals;

private:
    void put(std::string_view text) {
        m_buffer += text;
        totals.bytes += text.size();
        if (m_buffer.size() >= kFlushAt)
            flush();
    }

    static constexpr std::size_t kFlushAt = 1 << 20;

    void flush() {
        // After a short write the buffer is emptied all the same: generation runs on to its end
        // with bounded memory, and the flag keeps the failure.
        if (!m_buffer.empty() &&
            std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_out) != m_buffer.size())
            m_failed = true;
        m_buffer.clear();
    }

    std::FILE* m_out;
    std::uint64_t m_limit;
    std::string m_buffer;
    bool m_failed = false;
};

// The loops have no end of their own. Every accepted entry adds bytes, so addEntry() refuses one
// sooner or later, and that ends the function.
void writeDirectoryIndex(Writer& w, Random& r) {
    std::string entry;
    for (std::uint64_t block = 0;; ++block) {
        const std::string name = directoryName(block);
        const std::uint32_t count = blockEntries(r);
        std::string header = blockHeader(name, count, r);
        for (std::uint32_t i = 0; i < count; ++i) {
            entry = fileName(r);
            padTo(entry, 19);
            appendDate(entry, r);
            entry += "   ";
            appendSize(entry, r);
            // The other three entries in ten end their line right after the size, without a title.
            if (r.percent(70)) {
                entry += "  ";
                entry += title(r);
            }
            // Taken before the line end is added, since the sum below counts the line without it.
            const std::size_t entryLength = entry.size();
            entry += "\r\n";
            entry += description(r);
            // The 2 removes the CR LF between the lines. With no title the first line is 19 + 8 +
            // 3 + 6 = 36 bytes; a 60-byte description brings the entry to 98, and 98 - 36 - 2 =
            // 60. The Fixed Width record then counts 28 + 36 + 60 + 2 = 126 bytes.
            const std::size_t descriptionLength = entry.size() - entryLength - 2;
            entry += "\r\n";
            if (!w.addEntry(header, entry,
                            std::max(kFixedDirectoryWidth, name.size()) + entryLength +
                                descriptionLength + 2))
                return;
        }
    }
}

// Works like writeDirectoryIndex(), but the header is built once: the first accepted entry takes
// it along and empties it, so the file counts as one block.
void writeLast100(Writer& w, Random& r) {
    std::string header;
    header += kStars;
    header += "\r\n**         WinSite (tm) Last 100 Uploads\r\n";
    header += "**         Last 100 Uploads for pub/pc/win95\r\n";
    header += "**         Updated ";
    appendDate(header, r);
    header += "\r\n";
    header += kStars;
    header += "\r\n\r\n";
    // The listed paths leave this prefix out, yet the Fixed Width size counts it as part of the
    // directory.
    constexpr std::string_view kArea = "win95/";

    std::string entry;
    for (;;) {
        std::string directory{r.pick(kAreas)};
        if (r.percent(30)) {
            directory += '/';
            directory += r.pick(kSubAreas);
        }
        directory += '/';
        const std::string name = fileName(r);
        entry = directory;
        entry += name;
        padTo(entry, kPathFieldWidth);
        appendDate(entry, r);
        entry += "   ";
        appendSize(entry, r);
        // What follows the path field: date, gap and size, 17 bytes. The subtraction relies on the
        // path fitting its 48 columns; the longest the tables allow is 29. For "games/" and
        // "chess12.zip" the record counts 28 + 19 + 17 bytes, the description and 2 more.
        const std::size_t tailLength = entry.size() - kPathFieldWidth;
        entry += "\r\n";
        const std::size_t descriptionStart = entry.size();
        entry += description(r);
        const std::size_t descriptionLength = entry.size() - descriptionStart;
        entry += "\r\n";
        if (!w.addEntry(header, entry,
                        std::max(kFixedDirectoryWidth, kArea.size() + directory.size()) +
                            std::max(kFixedFileNameWidth, name.size()) + tailLength +
                            descriptionLength + 2))
            return;
    }
}

// Reads the seed as well as the size, so "--seed 2K" means 2048. `size` is set only on success.
bool parseSize(const char* text, std::uint64_t& size) {
    char* end = nullptr;
    // strtoull reports an overflow through errno and does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text)
        return false;
    std::uint64_t scale = 1;
    if (*end == 'K' || *end == 'k')
        scale = 1ULL << 10;
    else if (*end == 'M' || *end == 'm')
        scale = 1ULL << 20;
    else if (*end == 'G' || *end == 'g')
        scale = 1ULL << 30;
    // Steps over the suffix, after which the text must end: "10M" passes and "10MB" does not.
    if (scale != 1)
        ++end;
    // Dividing the maximum avoids the very overflow being tested for: with G the largest value
    // accepted is 17179869183.
    if (*end != '\0' || value > UINT64_MAX / scale)
        return false;
    size = value * scale;
    return true;
}

// Returns the exit status, so that main can print the usage and leave in one statement.
int usage() {
    std::fputs("usage: make_index [--last100] [--seed N] SIZE OUTPUT\n"
               "  SIZE in bytes, optionally with a K, M or G suffix (powers of 1024)\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool last100 = false;
    // A fixed default, so runs without --seed repeat each other too.
    std::uint64_t seed = 1996;
    const char* sizeText = nullptr;
    const char* outputName = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--last100") {
            last100 = true;
        } else if (arg == "--seed" && i + 1 < argc) {
            if (!parseSize(argv[++i], seed))
                return usage();
        } else if (!arg.empty() && arg.front() == '-' && arg != "-") {
            // A --seed with no value after it also ends here. A lone "-" does not: it counts as an
            // ordinary argument.
            return usage();
        } else if (!sizeText) {
            // The first argument that is no option is the size and the second the output; options
            // may stand before, between or after them.
            sizeText = argv[i];
        } else if (!outputName) {
            outputName = argv[i];
        } else {
            return usage();
        }
    }
    std::uint64_t size = 0;
    if (!sizeText || !outputName || !parseSize(sizeText, size))
        return usage();

    // Opened only once the arguments have proved valid, because this empties an existing file.
    // Binary mode keeps the CR LF pairs as written on systems that translate line ends.
    std::FILE* out = std::fopen(outputName, "wb");
    if (!out) {
        std::fprintf(stderr, "make_index: cannot create %s: %s\n", outputName,
                     std::strerror(errno));
        return 1;
    }
    Random random(seed);
    Writer writer(out, size);
    if (last100)
        writeLast100(writer, random);
    else
        writeDirectoryIndex(writer, random);
    const bool written = writer.finish();
    // fclose comes first in the condition so that the file is closed even when writing failed;
    // closing can itself reveal a write error.
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "make_index: cannot write %s: %s\n", outputName, std::strerror(errno));
        return 1;
    }
    // A size too small for the first header and entry together leaves the new file empty and
    // counts as a failure.
    if (writer.totals.entries == 0) {
        std::fprintf(stderr, "make_index: %s bytes hold no entry\n", sizeText);
        return 1;
    }
    // The casts match %llu on platforms where the 64-bit type is unsigned long.
    std::printf("bytes=%llu blocks=%llu entries=%llu fixed_bytes=%llu\n",
                static_cast<unsigned long long>(writer.totals.bytes),
                static_cast<unsigned long long>(writer.totals.blocks),
                static_cast<unsigned long long>(writer.totals.entries),
                static_cast<unsigned long long>(writer.totals.fixedBytes));
    return 0;
}
