// Shift-JIS to UTF-8 at the host boundary, and the simplest console: escapes taken,
// text converted, split characters joined.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/console.h"
#include "platform/sjis_utf8.h"

namespace kobri {
namespace {

using platform::Console;
using platform::SjisToUtf8;
using platform::SjisToUtf8String;

TEST(SjisToUtf8, Characters) {
    struct Case {
        const char* what;
        std::string_view sjis;
        std::string_view utf8;
    };
    // A byte that cannot start or finish a character becomes one question mark, and a bad trail is
    // not swallowed: 82 20 gives the mark and then the space. Whole pairs with no character to
    // show become 〓 instead.
    const std::array<Case, 9> cases = {{
        {"ASCII, backslash and tilde kept", "a\\~", "a\\~"},
        {"full-width", "\x82\x6f\x82\x6c\x82\x63", "ＰＭＤ"},
        {"kanji", "\x8f\xed\x92\x93", "常駐"},
        {"half-width katakana", "\xb1\xdd", "ｱﾝ"},
        {"user-defined row (JIS 76h)", "\xeb\x9f", "〓"},
        {"NEC half-width double-byte row", "\x85\x40", "〓"},
        {"Windows user area", "\xf0\x40", "〓"},
        {"lead byte without a trail", "\x82\x20", "? "},
        {"lead byte at the very end", "a\x82", "a?"},
    }};
    for (const Case& c : cases) EXPECT_EQ(SjisToUtf8String(c.sjis), c.utf8) << c.what;
}

TEST(SjisToUtf8, LeadByteSplitAcrossWritesWaitsForItsTrail) {
    SjisToUtf8 converter;
    std::string out;
    // The lead 82 stays in the converter until 6F completes it. Convert appends to out, so the x
    // from the first call is still there at the end.
    converter.Convert("x\x82", out);
    EXPECT_EQ(out, "x");
    EXPECT_TRUE(converter.has_pending_lead());
    converter.Convert("\x6f", out);
    EXPECT_EQ(out, "xＰ");
}

// Host texts (command-line options, environment values) enter as Shift-JIS; what has no
// Shift-JIS form keeps its bytes.
TEST(HostTextToSjis, OptionsAndValues) {
    EXPECT_EQ(platform::HostTextToSjis("/L"), "/L");
    // The three UTF-8 bytes E3 81 82 become the two Shift-JIS bytes 82 A0.
    EXPECT_EQ(platform::HostTextToSjis("/\xe3\x81\x82"), "/\x82\xa0") << "/あ";
    EXPECT_EQ(platform::HostTextToSjis("/\xff"), "/\xff") << "no UTF-8: as given";
}

TEST(Utf8ToSjis, RoundTripAndRefusal) {
    std::string sjis;
    ASSERT_TRUE(platform::Utf8ToSjis("C:\\曲", sjis));
    EXPECT_EQ(sjis, "C:\\\x8b\xc8");
    EXPECT_FALSE(platform::Utf8ToSjis("\xf0\x9f\x8e\xb5", sjis));  // an emoji has no CP932 form
}

class ConsoleTest : public ::testing::Test {
protected:
    std::string host;
    // Members are built in the order they are declared, so host exists before the console that
    // appends to it and outlives it.
    Console console{[this](std::string_view s) { host.append(s); }};
};

TEST_F(ConsoleTest, StartUpAndShutDownEscapesReachTheHostAsNothing) {
    // The literals are split because a hex escape takes every hex digit after it: written in one
    // piece, 1b and 2 would be read as one number.
    console.Write("\x1b" "2" "\x1b" "0" "\x1b[>1h" "\x1b[>5h" "\x1b[2J" "\r\n");
    EXPECT_EQ(host, "");  // with the row hidden the program's text is the screen's, not the host's
    EXPECT_FALSE(console.function_key_row_shown());
    EXPECT_FALSE(console.cursor_shown());
    EXPECT_EQ(console.screen_clears(), 1);
    // The row is shown again before the CR LF arrives, so this time the line end reaches the host.
    console.Write("\x1b" "1" "\x1b" "3" "\x1b[>1l" "\x1b[>5l" "\x1b[2J" "\r\n");
    EXPECT_EQ(host, "\r\n");
    EXPECT_TRUE(console.function_key_row_shown());
    EXPECT_TRUE(console.cursor_shown());
}

TEST_F(ConsoleTest, EscapeSplitAcrossWritesIsStillTaken) {
    console.Write("a\x1b[>");
    // The b comes after the row is hidden, so host stays at a.
    console.Write("1hb");
    EXPECT_EQ(host, "a");
    EXPECT_FALSE(console.function_key_row_shown());
}

TEST_F(ConsoleTest, ColoursBecomeTheHostsOwnAndCursorMovesAreTaken) {
    // Only the sequences that end in m pass through; the move ending in H is removed and the full
    // stop after it stays.
    console.Write("\x1b[5;31m\x82\xa0\x1b[m\x1b[10;8H.");
    EXPECT_EQ(host, "\x1b[5;31mあ\x1b[m.");
}

TEST_F(ConsoleTest, TextIsConvertedAndOtherControlBytesDropped) {
    // The lead byte 82 at the end waits for 63 in the next write, and together they make Ｄ. CR and
    // LF are control bytes that do pass.
    console.Write("\x82\x6f\x07\x01M\x82");
    console.Write("\x63\r\n");
    EXPECT_EQ(host, "ＰMＤ\r\n");
}

}  // namespace
}  // namespace kobri
