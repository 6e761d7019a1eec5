// The byte-to-UTF-8 tables of 8-bit code pages, and dates rewritten as YYYY-MM-DD.
#include "text/CodePage.h"

#include "SystemOnly.h"
#include "index/RecordWriters.h"
#include "platform/ByteDecoder.h"
#include "platform/CodePageTables.h"

#include <gtest/gtest.h>
#include <quillmere/Conversion.h>

namespace quillmere {
namespace {

// Checks what each byte of a code page becomes in UTF-8, which code pages are refused and why, and
// how dates are rewritten. A few characters are compared with bytes written out here; beyond that,
// whole pages are compared with each other over all 256 bytes: the built-in tables with iconv, a
// name with its other names, a Windows number with the named page. A load that refuses gives
// nothing to dereference and puts its reason in `why`, so the tests assert success before they
// look at a page. utf8Of copies by the stored size and not up to a NUL, because NUL is itself a
// character of these pages.
std::string utf8Of(const CodePage& page, unsigned char byte) {
    const CodePage::Character& c = page[byte];
    return std::string(c.bytes, c.size);
}

struct CharacterCase {
    const char* name;
    const char* codePage;
    unsigned char byte;
    // A std::string and not a C string, because the expected text of byte 0x00 is one NUL, which a
    // C string would turn into nothing.
    std::string utf8;
};

// GoogleTest finds this by the type's namespace, so it has to stay beside the type; without it a
// failing case would be shown as a dump of the object's bytes.
void PrintTo(const CharacterCase& c, std::ostream* os) {
    *os << c.name;
}

class Characters : public ::testing::TestWithParam<CharacterCase> {};

TEST_P(Characters, EachByteIsOneCharacter) {
    const CharacterCase& c = GetParam();
    std::string why;
    const auto page = CodePage::load(c.codePage, why);
    // The accesses below dereference the page, so the test has to stop here if the load was
    // refused.
    ASSERT_TRUE(page) << why;
    EXPECT_EQ(utf8Of(*page, c.byte), c.utf8);
}

// The expected bytes are the character's UTF-8 form. 0xE9 in windows-1252 is U+00E9: its upper
// bits 11 give C3 and its lower six bits 101001 give A9. 0x80 is U+20AC, which is above U+07FF and
// so takes three bytes, E2 82 AC. The function at the end makes the test names from `name`, so
// those must be unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    CodePage, Characters,
    ::testing::Values(
        CharacterCase{"AsciiStays", "windows-1252", 'A', "A"},
        CharacterCase{"NulStays", "windows-1252", 0x00, std::string(1, '\0')},
        CharacterCase{"EuroSign", "windows-1252", 0x80, "\xe2\x82\xac"},
        CharacterCase{"EAcute", "windows-1252", 0xE9, "\xc3\xa9"},
        CharacterCase{"YDiaeresis", "windows-1252", 0xFF, "\xc3\xbf"},
        // Bytes that windows-1252 leaves undefined become the C1 control of the same number.
        CharacterCase{"Undefined81", "windows-1252", 0x81, "\xc2\x81"},
        CharacterCase{"Undefined8D", "windows-1252", 0x8D, "\xc2\x8d"},
        CharacterCase{"Undefined8F", "windows-1252", 0x8F, "\xc2\x8f"},
        CharacterCase{"Undefined90", "windows-1252", 0x90, "\xc2\x90"},
        CharacterCase{"Undefined9D", "windows-1252", 0x9D, "\xc2\x9d"},
        CharacterCase{"Cp437EAcute", "cp437", 0x82, "\xc3\xa9"},
        CharacterCase{"Cp437LightShade", "cp437", 0xB0, "\xe2\x96\x91"},
        CharacterCase{"Latin1C1Control", "latin1", 0x80, "\xc2\x80"},
        CharacterCase{"Latin1EAcute", "latin1", 0xE9, "\xc3\xa9"},
        CharacterCase{"GreekAlpha", "windows-1253", 0xE1, "\xce\xb1"},
        CharacterCase{"TurkishGBreve", "windows-1254", 0xF0, "\xc4\x9f"},
        CharacterCase{"ArabicAlef", "windows-1256", 0xC7, "\xd8\xa7"},
        // A letter that iconv holds back in case an accent follows is the byte's character.
        CharacterCase{"HebrewAlef", "windows-1255", 0xE0, "\xd7\x90"},
        CharacterCase{"VietnameseABreve", "windows-1258", 0xC3, "\xc4\x82"},
        CharacterCase{"BalticAOgonek", "windows-1257", 0xE0, "\xc4\x85"},
        CharacterCase{"Cp857DotlessI", "cp857", 0x8D, "\xc4\xb1"},
        CharacterCase{"Latin10SCommaBelow", "iso-8859-16", 0xBA, "\xc8\x99"},
        CharacterCase{"Koi8UUkrainianIe", "koi8-u", 0xA4, "\xd1\x94"},
        // ASCII has no character above 0x7F: each byte is kept by its number.
        CharacterCase{"AsciiUpperHalf", "ascii", 0xE9, "\xc3\xa9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodePage, RefusesWhatCannotKeepOneCharacterPerByte) {
    struct Case {
        const char* name;
        const char* why;
    };
    // `why` is only a part of the expected message, since the full one also quotes the name that
    // was asked for.
    const Case cases[] = {
        {"no-such-code-page", "unknown code page"},
        {"UTF-16", "not a code page of one byte per character"},
        {"EUC-JP", "not a code page of one byte per character"},
        // EBCDIC: its letters and line ends are not where an index has them.
        {"IBM037", "does not keep the ASCII characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(CodePage::load(c.name, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// The tables built in are what a system without iconv has: each must give what iconv gives.
TEST(BuiltInCodePages, GiveEveryByteAsIconvDoes) {
    POSIX_ONLY("iconv, to compare the tables with");
    // Two nested lists without counts: the pages end at an entry whose `names` is null, and the
    // names of a page end at a null pointer. A page added without its closing null would send
    // these loops past the end.
    for (const platform::BuiltInCodePage* page = platform::kBuiltInCodePages; page->names; ++page) {
        for (const char* const* name = page->names; *name; ++name) {
            SCOPED_TRACE(*name);
            // The decoders are compared below the level of CodePage, before it fills in characters
            // for undefined bytes, so a difference cannot be hidden by that step.
            const auto system = platform::ByteDecoder::open(*name);
            const auto builtIn = platform::ByteDecoder::builtIn(*name);
            ASSERT_TRUE(system) << "iconv does not know the name";
            ASSERT_TRUE(builtIn);
            for (unsigned b = 0; b < 256; ++b) {
                char fromSystem[16];
                char fromTable[16];
                // Both sizes start at zero, so that a decoder that reports an error without
                // setting its size is compared as an empty string and not by uninitialised bytes.
                std::size_t systemSize = 0;
                std::size_t tableSize = 0;
                const int systemError =
                    system->decode(static_cast<unsigned char>(b), fromSystem, systemSize);
                const int tableError =
                    builtIn->decode(static_cast<unsigned char>(b), fromTable, tableSize);
                // The errors must agree as well as the bytes: a byte that has no character in one
                // must have none in the other, for the same reason.
                EXPECT_EQ(tableError, systemError) << "byte " << b;
                EXPECT_EQ(std::string(fromTable, tableSize), std::string(fromSystem, systemSize))
                    << "byte " << b;
            }
        }
    }
}

// Accepted and refused alike, for the same reason, and the same character for every byte.
void expectSameCodePage(const std::string& name) {
    SCOPED_TRACE(name);
    std::string systemWhy;
    std::string builtInWhy;
    const auto system = CodePage::load(name, systemWhy);
    const auto builtIn = CodePage::loadBuiltIn(name, builtInWhy);
    // Compared as plain truth values: loaded or refused. A failure here ends only this function,
    // so the caller goes on to its next name, and the pages are not dereferenced when just one of
    // them exists.
    ASSERT_EQ(bool(builtIn), bool(system))
        << "iconv: " << systemWhy << "; built in: " << builtInWhy;
    // Both agree by now, so a missing system page means that both were refused and only the
    // reasons are left to compare.
    if (!system) {
        EXPECT_EQ(builtInWhy, systemWhy);
        return;
    }
    // These are the finished pages, with undefined bytes filled in: for windows-1252, byte 0x81
    // must come out as C2 81 from both sides.
    for (unsigned b = 0; b < 256; ++b)
        EXPECT_EQ(utf8Of(*builtIn, static_cast<unsigned char>(b)),
                  utf8Of(*system, static_cast<unsigned char>(b)))
            << "byte " << b;
}

TEST(BuiltInCodePages, AcceptedAndRefusedAsWithIconv) {
    POSIX_ONLY("iconv, to compare the tables with");
    for (const platform::BuiltInCodePage* page = platform::kBuiltInCodePages; page->names; ++page)
        for (const char* const* name = page->names; *name; ++name) {
            std::string why;
            // Asked separately, because expectSameCodePage is also content when both sides refuse
            // a name.
            EXPECT_TRUE(CodePage::load(*name, why)) << *name << ": " << why;
            expectSameCodePage(*name);
        }
    // These two lists hold names alone, each ended by a null pointer. As above, the refusal is
    // checked on its own, since the comparison would also pass if both sides accepted the name.
    for (const char* const* list : {platform::kMultiByteCodePages, platform::kAsciiMovingCodePages})
        for (const char* const* name = list; *name; ++name) {
            std::string why;
            EXPECT_FALSE(CodePage::load(*name, why)) << *name;
            expectSameCodePage(*name);
        }
    // As a user may write them: in any case, with the characters iconv leaves out of a name, or
    // not known at all.
    for (const char* name : {"windows-1253", "Cp1254", "latin1()", "(cp437)", "koi8+u", "l10",
                             "iso-8859-12", "windows-1255", "cp864", "utf-8", "ebcdic-cp-us",
                             "no-such-code-page", "cp-1252", "latin1 ", "ISO_8859-1:1987"})
        expectSameCodePage(name);
}

// Every name of a built-in code page is accepted on every system, as the same code page, and every
// name listed as refused is refused on every system, for its reason.
TEST(BuiltInCodePages, EveryNameLoadsItsCodePage) {
    for (const platform::BuiltInCodePage* page = platform::kBuiltInCodePages; page->names; ++page) {
        std::string why;
        // The first name serves as the reference for the others, so each page in the list needs at
        // least one name.
        const auto first = CodePage::load(page->names[0], why);
        ASSERT_TRUE(first) << page->names[0] << ": " << why;
        for (const char* const* name = page->names; *name; ++name) {
            SCOPED_TRACE(*name);
            const auto same = CodePage::load(*name, why);
            ASSERT_TRUE(same) << why;
            for (unsigned b = 0; b < 256; ++b)
                EXPECT_EQ(utf8Of(*same, static_cast<unsigned char>(b)),
                          utf8Of(*first, static_cast<unsigned char>(b)))
                    << "byte " << b;
        }
    }
    // Each list of refused names goes with the reason that all its names must be given.
    const std::pair<const char* const*, const char*> refused[] = {
        {platform::kMultiByteCodePages, "not a code page of one byte per character"},
        {platform::kAsciiMovingCodePages, "does not keep the ASCII characters"},
    };
    for (const auto& [names, reason] : refused)
        for (const char* const* name = names; *name; ++name) {
            SCOPED_TRACE(*name);
            std::string why;
            EXPECT_FALSE(CodePage::load(*name, why));
            EXPECT_NE(why.find(reason), std::string::npos) << why;
        }
}

// Windows' numbers for its code pages, as its users write them: each the very code page of its
// name, on every system, which one character of it shows to be the one meant.
struct NumberCase {
    // The number is text, as it would be typed after --code-page.
    const char* number;
    // The name whose page the number must give, byte for byte.
    const char* twin;
    unsigned char byte;
    std::string utf8;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.number;
}

class WindowsNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WindowsNumbers, AreTheCodePageOfTheirName) {
    const NumberCase& c = GetParam();
    std::string why;
    const auto twin = CodePage::load(c.twin, why);
    ASSERT_TRUE(twin) << why;
    // Both ways of loading are held to the same expectations, so a number cannot work with iconv
    // and fail on a system that has only the built-in tables. The twin comes from CodePage::load
    // in both rounds.
    for (const bool builtIn : {false, true}) {
        SCOPED_TRACE(builtIn ? "built in" : "system");
        const auto page =
            builtIn ? CodePage::loadBuiltIn(c.number, why) : CodePage::load(c.number, why);
        ASSERT_TRUE(page) << why;
        // The comparison with the twin alone would pass if number and name led to the same wrong
        // page; this character, written out in the table, rules that out.
        EXPECT_EQ(utf8Of(*page, c.byte), c.utf8);
        for (unsigned b = 0; b < 256; ++b)
            EXPECT_EQ(utf8Of(*page, static_cast<unsigned char>(b)),
                      utf8Of(*twin, static_cast<unsigned char>(b)))
                << "byte " << b;
    }
}

// Each byte is one whose character helps to tell the page from others: 0x80 of 866 is U+0410, in
// UTF-8 D0 90, while 0x80 of 737 is U+0391, CE 91. The CodePage prefix becomes part of the suite's
// name, which keeps these tests apart from the plain TEST of WindowsNumbers below; GoogleTest does
// not allow two fixture classes in one suite.
INSTANTIATE_TEST_SUITE_P(CodePage, WindowsNumbers,
                         ::testing::Values(NumberCase{"437", "cp437", 0xB0, "\xe2\x96\x91"},
                                           NumberCase{"737", "cp737", 0x80, "\xce\x91"},
                                           NumberCase{"850", "cp850", 0xD5, "\xc4\xb1"},
                                           NumberCase{"852", "cp852", 0xA5, "\xc4\x85"},
                                           NumberCase{"866", "cp866", 0x80, "\xd0\x90"},
                                           NumberCase{"874", "windows-874", 0xA1, "\xe0\xb8\x81"},
                                           NumberCase{"1250", "windows-1250", 0xB9, "\xc4\x85"},
                                           NumberCase{"1251", "windows-1251", 0xC0, "\xd0\x90"},
                                           NumberCase{"1252", "windows-1252", 0x80, "\xe2\x82\xac"},
                                           NumberCase{"1253", "windows-1253", 0xE1, "\xce\xb1"},
                                           NumberCase{"1254", "windows-1254", 0xF0, "\xc4\x9f"},
                                           NumberCase{"1255", "windows-1255", 0xE0, "\xd7\x90"},
                                           NumberCase{"1256", "windows-1256", 0xC7, "\xd8\xa7"},
                                           NumberCase{"1257", "windows-1257", 0xE0, "\xc4\x85"},
                                           NumberCase{"1258", "windows-1258", 0xC3, "\xc4\x82"},
                                           NumberCase{"10000", "macintosh", 0x80, "\xc3\x84"},
                                           NumberCase{"20127", "ascii", 0xE9, "\xc3\xa9"},
                                           NumberCase{"20866", "koi8-r", 0xC1, "\xd0\xb0"},
                                           NumberCase{"21866", "koi8-u", 0xA4, "\xd1\x94"},
                                           NumberCase{"28591", "iso-8859-1", 0x80, "\xc2\x80"},
                                           NumberCase{"28592", "iso-8859-2", 0xB1, "\xc4\x85"},
                                           NumberCase{"28595", "iso-8859-5", 0xB0, "\xd0\x90"},
                                           NumberCase{"28597", "iso-8859-7", 0xE1, "\xce\xb1"},
                                           NumberCase{"28599", "iso-8859-9", 0xF0, "\xc4\x9f"},
                                           NumberCase{"28603", "iso-8859-13", 0xE0, "\xc4\x85"},
                                           NumberCase{"28605", "iso-8859-15", 0xA4,
                                                      "\xe2\x82\xac"}),
                         [](const auto& info) { return std::string("Cp") + info.param.number; });

// Numbers of code pages that cannot be read a byte at a time are refused for that reason, on every
// system; UTF-8's with what to do instead; numbers Windows gives no code page stay unknown.
TEST(WindowsNumbers, RefusedForTheirReason) {
    struct Case {
        const char* number;
        const char* why;
    };
    // A number counts as it is written: 1252 is known but 01252 is not, while 037 is recognised
    // with its zero and refused for moving the ASCII characters. The text for 65001 includes the
    // advice about --utf8; the one for utf-8 stops before whatever follows.
    const Case cases[] = {
        {"65001", "'65001' is UTF-8, not a code page of one byte per character: an input "
                  "already in UTF-8 needs no --utf8"},
        {"utf-8", "'utf-8' is UTF-8, not a code page of one byte per character"},
        {"1200", "'1200' is not a code page of one byte per character"},
        {"932", "'932' is not a code page of one byte per character"},
        {"037", "'037' does not keep the ASCII characters of an index"},
        {"28600", "unknown code page '28600'"},
        {"12520", "unknown code page '12520'"},
        {"01252", "unknown code page '01252'"},
    };
    for (const Case& c : cases)
        for (const bool builtIn : {false, true}) {
            SCOPED_TRACE(std::string(c.number) + (builtIn ? ", built in" : ", system"));
            // Declared anew for each load, so a reason left by the first cannot satisfy the check
            // of the second.
            std::string why;
            EXPECT_FALSE(builtIn ? CodePage::loadBuiltIn(c.number, why)
                                 : CodePage::load(c.number, why));
            // Only the beginning of the reason is compared, as far as the expected text goes. A
            // reason shorter than that is taken whole and fails the comparison.
            EXPECT_EQ(why.substr(0, std::string_view(c.why).size()), c.why);
        }
}

struct DateCase {
    const char* name;
    std::string field;
    // Equal to `field` where the date is not valid, because such a field must come back unchanged.
    std::string written;
};

void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.name;
}

class IsoDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(IsoDates, ValidDatesOnly) {
    // Kept in a variable of the test, so that the room for the rewritten date still exists while
    // the result is compared.
    IsoDate storage;
    EXPECT_EQ(isoDate(GetParam().field, storage), GetParam().written);
}

// Two-digit years fall in a window from 1970 to 2069: 70 to 99 become 19xx and 00 to 69 become
// 20xx, so 07/04/69 gives 2069-07-04. The day is checked against its month and year: 02/29 passes
// for 96 and 00 and fails for 97. `1/2/97` with its two trailing spaces is eight characters long,
// as a valid date is, so length alone must not decide, and the spaces must survive.
INSTANTIATE_TEST_SUITE_P(
    Conversion, IsoDates,
    ::testing::Values(
        DateCase{"NinetiesDate", "12/06/96", "1996-12-06"},
        DateCase{"FirstYearOfTheCentury", "01/02/70", "1970-01-02"},
        DateCase{"LastTwentiethCenturyDay", "12/31/99", "1999-12-31"},
        DateCase{"YearTwoThousand", "01/01/00", "2000-01-01"},
        DateCase{"LastYearOfTheWindow", "07/04/69", "2069-07-04"},
        DateCase{"LeapDay2000", "02/29/00", "2000-02-29"},
        DateCase{"LeapDay96", "02/29/96", "1996-02-29"},
        DateCase{"NoLeapDay97", "02/29/97", "02/29/97"},
        DateCase{"February30", "02/30/97", "02/30/97"}, DateCase{"April31", "04/31/97", "04/31/97"},
        DateCase{"MonthZero", "00/10/97", "00/10/97"}, DateCase{"Month13", "13/01/97", "13/01/97"},
        DateCase{"DayZero", "01/00/97", "01/00/97"},
        DateCase{"SingleDigits", "1/2/97  ", "1/2/97  "},
        DateCase{"Dashes", "01-02-96", "01-02-96"}, DateCase{"Letters", "ab/cd/ef", "ab/cd/ef"},
        DateCase{"ShortField", "01/02/9", "01/02/9"}, DateCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillmere
