// The one CP932 conversion, over whole texts both ways: every character the table reads
// comes back as itself; a character two codes hold is written as the first (JIS before
// NEC, NEC before IBM); what iconv sends one way only onto another double-byte code goes there, never
// onto ASCII; broken or unmappable texts are refused whole; the console's stream and a
// host file's DOS name go through the same table.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp932.h"
#include "platform/dos_names.h"
#include "platform/sjis.h"
#include "platform/sjis_utf8.h"

namespace kobri {
namespace {

using namespace platform;

// Upper-casing leaves double-byte characters whole; a well-formed text has a trail byte
// behind every lead byte.
TEST(ShiftJisLayer, UpperCaseAndWellFormedTexts) {
    struct Case {
        std::string_view text, upper;
        bool well_formed;
    };
    const Case cases[] = {
        {"abc.m", "ABC.M", true},
        {"\x83\x61*.m", "\x83\x61*.M", true},      // ヂ stays ヂ
        {"x\x82\xa0y", "X\x82\xa0Y", true},         // あ between letters
        {"\xb1z", "\xb1Z", true},                    // half-width katakana
        {"a\x82", "A\x82", true},                    // a lead byte cut at the end
        {"\x82\x20", "\x82\x20", false},           // a lead byte without its trail
        {"\x80", "\x80", false},
        {"\xfd", "\xfd", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shift_jis::UpperCase(c.text), c.upper) << c.text;
        EXPECT_EQ(shift_jis::IsWellFormed(c.text), c.well_formed) << c.text;
    }
}

TEST(Cp932, EveryCodeTheTableReadsComesBackAsTheSameCharacter) {
    int codes = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!shift_jis::IsLeadByte(static_cast<uint8_t>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (!shift_jis::IsTrailByte(static_cast<uint8_t>(trail))) continue;
            const std::string sjis{static_cast<char>(lead), static_cast<char>(trail)};
            std::string utf8, back, again;
            if (!SjisToUtf8Exact(sjis, utf8)) continue;
            ++codes;
            ASSERT_TRUE(Utf8ToSjis(utf8, back)) << std::hex << lead << trail;
            ASSERT_TRUE(SjisToUtf8Exact(back, again));
            EXPECT_EQ(again, utf8) << std::hex << lead << trail;
            // A character two codes hold is written as the first of them: JIS's own rows
            // before NEC's, NEC's before IBM's.
            if (back != sjis) {
                EXPECT_LT(static_cast<uint8_t>(back[0]) << 8 | static_cast<uint8_t>(back[1]), lead << 8 | trail)
                    << std::hex << lead << trail;
            }
        }
    }
    EXPECT_GT(codes, 7000);
}

TEST(Cp932, WholeTextsBothWays) {
    struct Case {
        const char* what;
        const char* utf8;
        const char* sjis;  // nullptr: refused
    };
    const Case cases[] = {
        {"ASCII with a backslash and a tilde", "a\\b~c", "a\\b~c"},
        {"kana and kanji", "\xe3\x82\xa2\xe8\xa1\xa8", "\x83\x41\x95\x5c"},                // ア表
        {"half-width katakana", "\xef\xbd\xb1", "\xb1"},                                   // ｱ
        {"NEC's circled digit", "\xe2\x91\xa0", "\x87\x40"},                               // ①
        {"an IBM kanji NEC also holds: NEC's code", "\xe9\xab\x99", "\xee\xe0"},           // 髙
        {"a wave dash onto the full-width tilde's code", "\xe3\x80\x9c", "\x81\x60"},      // 〜
        {"the yen sign never becomes a backslash", "\xc2\xa5", nullptr},                   // ¥
        {"the overline never becomes a tilde", "\xe2\x80\xbe", nullptr},                   // ‾
        {"an emoji", "\xf0\x9f\x8e\xb5", nullptr},
        {"broken UTF-8", "a\xe3\x82", nullptr},
        {"a lone continuation byte", "\x80", nullptr},
    };
    for (const Case& c : cases) {
        std::string out = "left over";
        const bool ok = Utf8ToSjis(c.utf8, out);
        EXPECT_EQ(ok, c.sjis != nullptr) << c.what;
        EXPECT_EQ(out, c.sjis ? c.sjis : "") << c.what;
    }
}

TEST(Cp932, BrokenShiftJisIsRefusedWhole) {
    const char* refused[] = {
        "abc\x81",       // a lead byte cut off
        "\x81\x20",      // a lead byte without its trail byte
        "a\x80",         // bytes CP932 leaves unused
        "\xa0",
        "\xfd",
    };
    for (const char* text : refused) {
        std::string out = "left over";
        EXPECT_FALSE(SjisToUtf8Exact(text, out)) << text;
        EXPECT_EQ(out, "");
    }
    std::string out;
    EXPECT_TRUE(SjisToUtf8Exact(std::string_view("a\0b", 3), out));
    EXPECT_EQ(out, std::string_view("a\0b", 3));
}

TEST(Cp932, TheConsoleStreamAndTheNamesUseTheSameTable) {
    // 表 (955Ch) shown, the user-defined row and a lone lead byte replaced.
    EXPECT_EQ(SjisToUtf8String("\x95\x5c"), "\xe8\xa1\xa8");
    EXPECT_EQ(SjisToUtf8String("\xf0\x40"), "\xe3\x80\x93");
    EXPECT_EQ(SjisToUtf8String("\x81"), "?");
    // A host name with the yen sign has no plain DOS form: it gets an alias.
    const Text<12> name = dos::CandidateDosName("\xc2\xa5.m");
    EXPECT_NE(name.view().find('~'), std::string_view::npos) << name.str();
    EXPECT_EQ(name.view().find('\\'), std::string_view::npos) << name.str();
}

}  // namespace
}  // namespace kobri
