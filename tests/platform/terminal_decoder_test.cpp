// The terminal input decoder: byte sequences of xterm, tmux and the kitty keyboard
// protocol, and the PC-98 keys, shift states, mouse cells and pasted text they give.
#include "platform/host/terminal_decoder.h"

#include <gtest/gtest.h>

#include "host_events.h"

#include <string>
#include <vector>

namespace kobri::platform::host {
namespace {

// Records what reaches the input devices, one line per call, so cases compare as text.
class RecordingSink : public HostInputSink {
public:
    // A key line gives the PC-98 key code, the character byte and the shift state in hex, so key
    // 1D 61 08 is the A key typing a with GRPH held. In the shift state 01 is SHIFT, 08 GRPH and
    // 10 CTRL. A mouse line gives the cell, counted from 0, then the two buttons, with a dash for
    // one that is up.
    void OnKey(const HostKey& k) override { events.push_back(testing::DescribeKey(k)); }
    void OnShiftState(uint8_t s) override { events.push_back(testing::DescribeShift(s)); }
    void OnMouse(const HostMouse& m) override { events.push_back(testing::DescribeMouse(m)); }
    void OnPaste(std::string_view text) override { events.push_back(testing::DescribePaste(text)); }
    void OnReleaseAll() override { events.push_back("release all"); }

    std::vector<std::string> events;
};

struct Case {
    const char* name;
    // Built from a plain literal, so a zero byte would cut the case short.
    std::string bytes;
    std::vector<std::string> expect;
};

// Feeds each case whole, then lets every timeout pass.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        RecordingSink sink;
        TerminalDecoder d(sink);
        d.Feed(c.bytes, 1000);
        d.Advance(1'000'000);
        d.Advance(2'000'000);  // what the first timeout let loose
        EXPECT_EQ(sink.events, c.expect) << c.name;
    }
}

TEST(TerminalDecoder, LegacyXtermKeys) {
    // A modifier parameter is 1 plus its bits, Shift 1, Alt 2 and Ctrl 4: in 1;5A the 5 means
    // Ctrl, which gives state 10. Shifted function keys have key codes of their own, 62 becoming
    // 82 for F1. A plain character carries no modifiers, so SHIFT is worked out from what the
    // PC-98 keyboard needs to type it: Q and ! need it, ^ and @ do not.
    RunCases({
        {"Esc alone after the timeout", "\x1b", {"key 00 1B 00"}},
        {"Return", "\r", {"key 1C 0D 00"}},
        {"Backspace as DEL", "\x7f", {"key 0E 08 00"}},
        {"Page Down is ROLL UP", "\x1b[6~", {"key 36 00 00"}},
        {"Page Up is ROLL DOWN", "\x1b[5~", {"key 37 00 00"}},
        {"cursor keys",
         "\x1b[A\x1b[D\x1b[C\x1b[B",
         {"key 3A 00 00", "key 3B 00 00", "key 3C 00 00", "key 3D 00 00"}},
        {"DECCKM cursor up", "\x1bOA", {"key 3A 00 00"}},
        {"F1 and Shift+F1", "\x1bOP\x1b[1;2P", {"key 62 00 00", "key 82 00 01"}},
        {"F5 and Shift+F5", "\x1b[15~\x1b[15;2~", {"key 66 00 00", "key 86 00 01"}},
        {"F10 and Shift+F10", "\x1b[21~\x1b[21;2~", {"key 6B 00 00", "key 8B 00 01"}},
        {"F12 is COPY", "\x1b[24~", {"key 61 00 00"}},
        {"F11 is nothing", "\x1b[23~", {}},
        {"F3 old form and tilde form", "\x1bOR\x1b[13~", {"key 64 00 00", "key 64 00 00"}},
        {"Ctrl+Up carries CTRL", "\x1b[1;5A", {"key 3A 00 10"}},
        {"lower-case letter", "q", {"key 10 71 00"}},
        {"upper-case letter counts as SHIFT", "Q", {"key 10 51 01"}},
        {"^ @ : need no SHIFT", "^@:", {"key 0C 5E 00", "key 1A 40 00", "key 27 3A 00"}},
        {"shifted punctuation", "!*", {"key 01 21 01", "key 27 2A 01"}},
        {"Ctrl+A", "\x01", {"key 1D 01 10"}},
        {"a yen sign types the yen key", "\xc2\xa5", {"key 0D 5C 00"}},
        {"keypad in application mode",
         "\x1bOp\x1bOv\x1bOk\x1bOn",
         {"key 4E 30 00", "key 48 36 00", "key 49 2B 00", "key 50 2E 00"}},
        {"KP_Enter is the PC-98 =, KP_Multiply the PC-98 ,",
         "\x1bOM\x1bOj",
         {"key 4D 3D 00", "key 4F 2C 00"}},
        {"Linux console F1 and F5", "\x1b[[A\x1b[[E", {"key 62 00 00", "key 66 00 00"}},
        {"Shift+Tab", "\x1b[Z", {"key 0F 00 01"}},
        {"unknown sequence dropped whole",
         "\x1b[99;99X"
         "a",
         {"key 1D 61 00"}},
    });
}

TEST(TerminalDecoder, AltLetterHoldsGrphAroundTheLetter) {
    RecordingSink sink;
    TerminalDecoder d(sink);
    // The literal is split so that the a is not read as a third hex digit of the escape.
    d.Feed(
        "\x1b"
        "a",
        0);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"shift 08"}));  // GRPH alone first
    // The deadline is a point in time, not a delay; the two agree here because the bytes came at
    // time 0.
    EXPECT_EQ(d.NextDeadlineUs(), TerminalDecoder::AltStepUs);
    d.Advance(TerminalDecoder::AltStepUs);
    EXPECT_EQ(sink.events.back(), "key 1D 61 08");
    // The release follows one step after the key, so GRPH is down for a full step on either side
    // of the letter.
    d.Advance(2 * TerminalDecoder::AltStepUs);
    EXPECT_EQ(sink.events.back(), "shift 00");
    EXPECT_EQ(sink.events.size(), 3u);
}

TEST(TerminalDecoder, KeysTypedDuringAnAltLetterWaitTheirTurn) {
    RecordingSink sink;
    TerminalDecoder d(sink);
    d.Feed(
        "\x1b"
        "ab",
        0);
    // The b was fed while GRPH was due to be held for the a. Sent at once it would overtake the
    // letter or fall under GRPH, so it comes out only after shift 00, with state 00.
    d.Advance(1'000'000);
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"shift 08", "key 1D 61 08", "shift 00", "key 2D 62 00"}));
}

// xterm's default Alt (the eighth bit set): Alt+a as U+00E1 in UTF-8, or the byte E1h
// alone in an 8-bit locale; either is Alt+a as ESC a is, and Alt+Shift+a the same with SHIFT.
TEST(TerminalDecoder, AnEightBitMetaCharacterIsAltWithItsKey) {
    const std::vector<std::string> alt_a = {"shift 08", "key 1D 61 08", "shift 00"};
    RunCases({
        {"ESC a", "\x1b" "a", alt_a},
        {"U+00E1 in UTF-8", "\xc3\xa1", alt_a},
        {"the byte E1h", "\xe1", alt_a},
        {"Alt+Shift+a as U+00C1", "\xc3\x81", {"shift 08", "key 1D 41 09", "shift 00"}},
        {"Alt+1 as U+00B1, then b", "\xc2\xb1" "b", {"shift 08", "key 01 31 08", "shift 00", "key 2D 62 00"}},
    });
}

// Ctrl+Alt+letter as xterm and tmux send it (ESC and the control byte): GRPH and CTRL with
// the letter at once, never GRPH alone first (the user menu) nor the ESC key (quit).
TEST(TerminalDecoder, EscapeBeforeAControlByteIsGrphAndCtrlWithTheKey) {
    RunCases({
        {"Ctrl+Alt+A", "\x1b\x01", {"key 1D 01 18"}},
        {"Ctrl+Alt+Q", "\x1b\x11", {"key 10 11 18"}},
        {"Ctrl+Alt+@", std::string("\x1b\x00", 2), {"key 1A 00 18"}},
        {"Alt+Return: GRPH with RETURN", "\x1b\r", {"shift 08", "key 1C 0D 08", "shift 00"}},
        {"Alt+Backspace", "\x1b\x7f", {"shift 08", "key 0E 08 08", "shift 00"}},
        {"ESC ESC is still two ESC keys", "\x1b\x1b", {"key 00 1B 00", "key 00 1B 00"}},
        {"Ctrl+Alt+Q as CSI u (tmux extended keys)", "\x1b[113;7u", {"key 10 11 18"}},
        {"Ctrl+Alt+Q as modifyOtherKeys", "\x1b[27;7;113~", {"key 10 11 18"}},
    });
}

// Each key carries the number of the terminal read that brought it: keys of one read
// arrived together (a burst), keys of later reads were typed after them.
TEST(TerminalDecoder, KeysOfOneReadShareTheirArrival) {
    struct Arrivals : HostInputSink {
        void OnKey(const HostKey& k) override { seen.push_back(k.arrival); }
        std::vector<uint32_t> seen;
    } sink;
    TerminalDecoder d(sink);
    d.Feed("\x1b[C\x1b[C\r", 0);
    d.Feed("q", 100);
    d.Feed("\x1b" "a", 200);  // Alt+a: its key comes a step later, still of that read
    d.Advance(1'000'000);
    ASSERT_EQ(sink.seen.size(), 5u);
    EXPECT_NE(sink.seen[0], 0u);
    EXPECT_EQ(sink.seen[1], sink.seen[0]);
    EXPECT_EQ(sink.seen[2], sink.seen[0]);
    EXPECT_NE(sink.seen[3], sink.seen[0]);
    EXPECT_NE(sink.seen[4], sink.seen[3]);
}

TEST(TerminalDecoder, SplitSequenceWaitsForItsEnd) {
    RecordingSink sink;
    TerminalDecoder d(sink);
    // Joined, the three pieces are ESC [ 1 ; 2 P, which is Shift+F1. Only the final byte P tells
    // which key it is, so nothing may come out before it.
    d.Feed("\x1b[1", 0);
    d.Feed(";2", 5000);
    EXPECT_TRUE(sink.events.empty());
    d.Feed("P", 10000);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"key 82 00 01"}));
}

TEST(TerminalDecoder, LoneEscapeIsEscOnlyAfterTheTimeoutAndNeverGrph) {
    RecordingSink sink;
    TerminalDecoder d(sink);
    d.Feed("\x1b", 0);
    // The limit is inclusive: one microsecond earlier there is still no key, and at exactly the
    // timeout ESC is sent.
    d.Advance(TerminalDecoder::EscapeTimeoutUs - 1);
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(d.NextDeadlineUs(), TerminalDecoder::EscapeTimeoutUs);
    d.Advance(TerminalDecoder::EscapeTimeoutUs);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"key 00 1B 00"}));
    // tmux sends M-Escape as ESC ESC: two ESC keys, no GRPH.
    RecordingSink sink2;
    TerminalDecoder d2(sink2);
    d2.Feed("\x1b\x1b", 0);
    d2.Advance(1'000'000);
    EXPECT_EQ(sink2.events, (std::vector<std::string>{"key 00 1B 00", "key 00 1B 00"}));
}

TEST(TerminalDecoder, RepliesAreNeverKeys) {
    RecordingSink sink;
    TerminalDecoder d(sink);
    d.Feed("\x1b[?1;2c", 0);  // tmux's device attributes, with no kitty answer before it
    // In turn: the secondary device attributes, a mode report, a cursor report for row 12, column
    // 40, and focus gained.
    d.Feed("\x1b[>41;379;0c\x1b[?2004;1$y\x1b[12;40R\x1b[I", 1);
    d.Advance(1'000'000);
    EXPECT_TRUE(sink.events.empty());
    EXPECT_TRUE(d.device_attributes_seen());
    // Device attributes alone do not switch the kitty protocol on; that takes an answer ending in
    // u, as in the second half of this test.
    EXPECT_FALSE(d.kitty_active());
    // The cursor report's column is kept for the renderer's width probe, taken once.
    EXPECT_EQ(d.TakeCursorReportColumn(), 40);
    // Taking the column clears it, and 0 means that no report is waiting.
    EXPECT_EQ(d.TakeCursorReportColumn(), 0);
    d.Feed("\x1b[2;3R", 2);
    EXPECT_EQ(d.TakeCursorReportColumn(), 3);
    // A report from row 1 would have the same form as F3 with modifiers, so row 1 is read as the
    // key. The renderer's width probe is written on row 2, where its answer cannot be mistaken.
    d.Feed("\x1b[1;3R", 3);  // F3 with modifiers, not a report
    EXPECT_EQ(d.TakeCursorReportColumn(), 0);

    RecordingSink sink2;
    TerminalDecoder kitty(sink2);
    kitty.Feed("\x1b[?11u\x1b[?62;c", 0);
    EXPECT_TRUE(kitty.kitty_active());
    EXPECT_TRUE(sink2.events.empty());
}

// The answers to the pixel-graphics queries: recorded, never keys, in one piece or byte
// by byte; a graphics answer to another image, or an error, is no yes.
TEST(TerminalDecoder, GraphicsRepliesAreRecorded) {
    struct Reply {
        const char* name;
        std::string bytes;
        // 1 when the terminal took the graphics, 0 when it answered with an error, and -1 when no
        // answer for the queried image came.
        int kitty;
        bool sixel;
        // Pixel sizes, 0 while unknown. The terminal sends the height first: 6;20;10t is a cell 10
        // wide and 20 high, and 4;500;800t an area 800 wide and 500 high.
        int cell_w, cell_h, area_w, area_h;
        // Counts the 0n reports; 3n does not add to it.
        uint32_t status;
    };
    // In the device attributes the first number is the terminal's class, so a 4 means sixel only
    // from the second number on: 63;1;2;4 has it and 4;6 does not. A size is dropped when a number
    // is zero or absent.
    const Reply cases[] = {
        {"kitty: graphics taken, cell size, status", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[4;500;800t\x1b[0n", 1, false, 10,
         20, 800, 500, 1},
        {"a graphics error", "\x1b_Gi=31;EINVAL:bad\x1b\\\x1b[0n", 0, false, 0, 0, 0, 0, 1},
        {"an answer about another image", "\x1b_Gi=7001;OK\x1b\\", -1, false, 0, 0, 0, 0, 0},
        {"xterm as a VT340: sixel in its attributes", "\x1b[?63;1;2;4;6;9;15;22c\x1b[0n", -1, true, 0, 0, 0, 0, 1},
        {"a VT132's class 4 is no sixel", "\x1b[?4;6c", -1, false, 0, 0, 0, 0, 0},
        {"tmux", "\x1b[?1;2c\x1b[0n", -1, false, 0, 0, 0, 0, 1},
        {"nonsense sizes are not taken", "\x1b[6;0;10t\x1b[6;20t\x1b[8;25;80t", -1, false, 0, 0, 0, 0, 0},
        {"a malfunction report is not the answer", "\x1b[3n", -1, false, 0, 0, 0, 0, 0},
    };
    for (const Reply& c : cases) {
        for (bool bytewise : {false, true}) {
            RecordingSink sink;
            TerminalDecoder d(sink);
            if (bytewise) {
                // The bytes come one microsecond apart, so the split is tested without a timeout
                // falling inside an answer.
                for (size_t i = 0; i < c.bytes.size(); ++i) d.Feed(c.bytes.substr(i, 1), i);
            } else {
                d.Feed(c.bytes, 0);
            }
            // Had part of an answer been held back as a possible key, it would come out here and
            // fail the check for no events.
            d.Advance(1'000'000);
            EXPECT_TRUE(sink.events.empty()) << c.name;
            const GraphicsReplies& g = d.graphics_replies();
            EXPECT_EQ(g.kitty_graphics, c.kitty) << c.name;
            EXPECT_EQ(g.sixel, c.sixel) << c.name;
            EXPECT_EQ(g.cell_width, c.cell_w) << c.name;
            EXPECT_EQ(g.cell_height, c.cell_h) << c.name;
            EXPECT_EQ(g.area_width, c.area_w) << c.name;
            EXPECT_EQ(g.area_height, c.area_h) << c.name;
            EXPECT_EQ(g.status_reports, c.status) << c.name;
        }
    }
    // Keys after an answer are keys, and Alt+_ is still a key once its wait is over.
    RunCases({{"an answer, then a key", "\x1b_Gi=31;OK\x1b\\a", {"key 1D 61 00"}}});
    RecordingSink sink;
    TerminalDecoder d(sink);
    // ESC _ opens a graphics answer as well as being Alt+_, so it is held until the wait is over.
    // The GRPH steps can begin only then, which is why time is advanced twice.
    d.Feed("\x1b_", 0);
    d.Advance(1'000'000);
    d.Advance(2'000'000);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"shift 08", "key 33 5F 08", "shift 00"}));
}

TEST(TerminalDecoder, KittyProtocolGivesTruePressAndRelease) {
    // The first field is the key's code, with the shifted character after a colon if the terminal
    // sends it. The second is the modifiers plus 1, then after a colon the event: 2 is a repeat, 3
    // a release, and none a press. Num Lock is bit 128, so 129 must count as no modifier at all.
    // With 50;2u the decoder has to assume a US layout and gets @, while 50:34;2u names the
    // quotation mark itself.
    RunCases({
        {"left shift down, a, up",
         "\x1b[57441;2u\x1b[97;2u\x1b[97;2:3u\x1b[57441;1:3u",
         {"shift 01", "key 1D 41 01", "shift 00"}},
        {"ctrl held", "\x1b[57442;5u\x1b[57442;1:3u", {"shift 10", "shift 00"}},
        {"GRPH on left alt, then x",
         "\x1b[57443;3u\x1b[120;3u\x1b[57443;1:3u",
         {"shift 08", "key 2A 78 08", "shift 00"}},
        {"both shifts: released only when both are up",
         "\x1b[57441;2u\x1b[57447;2u\x1b[57441;2:3u\x1b[57447;1:3u",
         {"shift 01", "shift 00"}},
        {"old kitty modifier bits ignored, code and type count",
         "\x1b[57442u\x1b[57442;5:3u",
         {"shift 10", "shift 00"}},
        {"Esc Enter Backspace",
         "\x1b[27u\x1b[13u\x1b[127u",
         {"key 00 1B 00", "key 1C 0D 00", "key 0E 08 00"}},
        {"release of a key is nothing", "\x1b[27;1:3u\x1b[1;1:3A", {}},
        {"keypad with NumLock on",
         "\x1b[57400;129u\x1b[57414;129u\x1b[57411;129u",
         {"key 4A 31 00", "key 4D 3D 00", "key 4F 2C 00"}},
        {"Shift+2 on a US layout is @, which needs no PC-98 SHIFT", "\x1b[50;2u", {"key 1A 40 00"}},
        {"the shifted key when the terminal gives it: JIS Shift+2 is \"", "\x1b[50:34;2u", {"key 02 22 01"}},
        {"repeat counts as a press", "\x1b[15;1:2~", {"key 66 00 00"}},
        {"Print Screen is COPY, its release nothing", "\x1b[57361u\x1b[57361;1:3u", {"key 61 00 00"}},
        {"alt without its press event gets the GRPH steps",
         "\x1b[120;3u",
         {"shift 08", "key 2A 78 08", "shift 00"}},
    });
}

TEST(TerminalDecoder, TmuxExtendedKeys) {
    // Ctrl reduces a letter to its low five bits, so both 65 and 97 give 01, while Enter keeps 0D.
    // In 65;6u the 6 is 1 plus Shift and Ctrl, hence state 11. The third form puts the modifiers
    // before the code.
    RunCases({
        {"C-Enter as CSI u", "\x1b[13;5u", {"key 1C 0D 10"}},
        {"C-S-a with an upper-case code", "\x1b[65;6u", {"key 1D 01 11"}},
        {"modifyOtherKeys form", "\x1b[27;5;97~", {"key 1D 01 10"}},
    });
}

TEST(TerminalDecoder, SgrMouseWithMotionAndBothButtons) {
    // A report is button, column and row, counted from 1, so 12;6 is cell 11,5; a final M is a
    // press or motion and m a release. Adding 32 marks motion, so 32 is a drag with the left
    // button and 35 a move with none. Outside the 80 by 25 cells nothing is reported, except that
    // a held button must still be let go: that release is given at the last cell inside, 79,24.
    RunCases({
        {"hover, left press, drag, release",
         "\x1b[<35;12;6M\x1b[<0;12;6M\x1b[<32;13;6M\x1b[<0;13;6m",
         {"mouse 11,5 --", "mouse 11,5 L-", "mouse 12,5 L-", "mouse 12,5 --"}},
        {"right press and release", "\x1b[<2;1;1M\x1b[<2;1;1m", {"mouse 0,0 -R", "mouse 0,0 --"}},
        {"wheel is not a button", "\x1b[<64;5;5M\x1b[<65;5;5M", {}},
        {"hover outside the screen moves nothing", "\x1b[<35;200;90M\x1b[<35;81;1M\x1b[<35;1;26M", {}},
        {"a press below the screen presses nothing", "\x1b[<0;21;26M\x1b[<0;21;26m", {}},
        {"a press beside the screen presses nothing", "\x1b[<2;81;25M\x1b[<2;81;25m", {}},
        {"a drag that ends outside still lets go",
         "\x1b[<0;80;25M\x1b[<32;80;30M\x1b[<0;80;30m",
         {"mouse 79,24 L-", "mouse 79,24 --"}},
    });
}

// In a pane of 25 rows around a screen of 20, rows 21 to 25 are outside it.
TEST(TerminalDecoder, RowsBelowATwentyRowScreenAreOutside) {
    RecordingSink sink;
    TerminalDecoder d(sink, 20);
    // Row 21 is the first one outside and row 20 the last one inside, which is y 19 counted from
    // 0.
    d.Feed("\x1b[<0;5;21M\x1b[<0;5;21m\x1b[<0;5;20M\x1b[<0;5;20m", 0);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"mouse 4,19 L-", "mouse 4,19 --"}));
}

// The modifier bits of a press (Shift 4, Alt 8, Ctrl 16) are held from a step before the
// press to its release.
TEST(TerminalDecoder, AMouseReportsModifiersCountForThatClick) {
    struct ClickCase {
        const char* name;
        std::string bytes;
        std::vector<std::string> expect;
    };
    const std::vector<ClickCase> cases = {
        {"Shift+left", "\x1b[<4;10;5M\x1b[<4;10;5m", {"shift 01", "mouse 9,4 L-", "mouse 9,4 --", "shift 00"}},
        {"Ctrl+left", "\x1b[<16;10;5M\x1b[<16;10;5m", {"shift 10", "mouse 9,4 L-", "mouse 9,4 --", "shift 00"}},
        {"Alt+right", "\x1b[<10;10;5M\x1b[<10;10;5m", {"shift 08", "mouse 9,4 -R", "mouse 9,4 --", "shift 00"}},
        {"Shift let go before the button",
         "\x1b[<4;10;5M\x1b[<0;10;5m",
         {"shift 01", "mouse 9,4 L-", "mouse 9,4 --", "shift 00"}},
        {"a plain click carries none", "\x1b[<0;10;5M\x1b[<0;10;5m", {"mouse 9,4 L-", "mouse 9,4 --"}},
        {"Shift on hover is no click", "\x1b[<39;10;5M", {"mouse 9,4 --"}},
    };
    for (const ClickCase& c : cases) {
        RecordingSink sink;
        TerminalDecoder d(sink);
        d.Feed(c.bytes, 1000);
        d.Advance(1'000'000);
        d.Advance(2'000'000);  // what the first timeout let loose
        EXPECT_EQ(sink.events, c.expect) << c.name;
    }
    // The press comes a step after its modifiers, so the pass that sees it sees them.
    RecordingSink sink;
    TerminalDecoder d(sink);
    d.Feed("\x1b[<4;10;5M", 1000);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"shift 01"}));
    d.Advance(1000 + TerminalDecoder::AltStepUs);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"shift 01", "mouse 9,4 L-"}));
}

TEST(TerminalDecoder, BracketedPasteGoesToLineInputOnly) {
    RecordingSink sink;
    TerminalDecoder d(sink);
    // The final ESC [ 2 may be the start of the end bracket, so it must be neither pasted nor
    // timed out into keys.
    d.Feed("\x1b[200~a\xe3\x81\x82\x1b[2", 0);  // "a" and HIRAGANA A, the end bracket split
    EXPECT_TRUE(sink.events.empty());
    d.Advance(TerminalDecoder::EscapeTimeoutUs * 10);  // no escape timeout inside a paste
    EXPECT_TRUE(d.in_paste());
    d.Feed("01~q", TerminalDecoder::EscapeTimeoutUs * 12);
    // The text arrives in one call and already in Shift-JIS: 61 is a, 82 A0 the HIRAGANA. The q
    // after the bracket is an ordinary key.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"paste 6182A0", "key 10 71 00"}));
}

// A paste whose end bracket never comes ends after a quiet spell: what came is pasted, and
// the keys after it are keys again. Bytes that keep coming keep the paste open.
TEST(TerminalDecoder, UnclosedPasteEndsAfterAQuietSpell) {
    constexpr uint64_t Quiet = TerminalDecoder::PasteQuietUs;
    struct Step {
        bool feed;  // else only time passes
        std::string bytes;
        // The absolute time of the step; within a case these never go back.
        uint64_t at_us;
    };
    struct PasteCase {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expect;
        bool still_in_paste;
    };
    // The spell is counted from the last byte, not from the opening bracket. In the slow paste b
    // comes at Quiet - 1, which moves the end to 2 * Quiet - 1, so at 2 * Quiet - 2 the paste is
    // still open. An ESC at the end could begin the closing bracket, so it is left out of the
    // pasted text, and its own escape timeout starts only when the paste ends.
    const std::vector<PasteCase> cases = {
        {"opening bracket alone, then a key",
         {{true, "\x1b[200~ab", 0}, {false, "", Quiet}, {true, "q", Quiet + 1}},
         {"paste 6162", "key 10 71 00"}, false},
        {"ESC typed into the stuck paste becomes the ESC key",
         {{true, "\x1b[200~x", 0}, {true, "\x1b", 1000}, {false, "", 1000 + Quiet},
          {false, "", 1000 + Quiet + TerminalDecoder::EscapeTimeoutUs}},
         {"paste 78", "key 00 1B 00"}, false},
        {"a slow paste stays one paste",
         {{true, "\x1b[200~a", 0}, {false, "", Quiet - 1}, {true, "b", Quiet - 1},
          {false, "", 2 * Quiet - 2}, {true, "c\x1b[201~", 2 * Quiet - 2}},
         {"paste 616263"}, false},
        {"not over before the quiet spell", {{true, "\x1b[200~a", 0}, {false, "", Quiet - 1}}, {}, true},
    };
    for (const PasteCase& c : cases) {
        RecordingSink sink;
        TerminalDecoder d(sink);
        for (const Step& s : c.steps) {
            if (s.feed) d.Feed(s.bytes, s.at_us);
            else d.Advance(s.at_us);
        }
        EXPECT_EQ(sink.events, c.expect) << c.name;
        // Tells a paste that is still open from one that was lost, since neither gives an event.
        EXPECT_EQ(d.in_paste(), c.still_in_paste) << c.name;
    }
    // The I/O thread is woken for the end of the quiet spell.
    RecordingSink sink;
    TerminalDecoder d(sink);
    d.Feed("\x1b[200~a", 7);
    EXPECT_EQ(d.NextDeadlineUs(), 7 + Quiet);
}

TEST(TerminalDecoder, TextWithNoPc98KeyIsLineInputText) {
    // The character has no key to press, so it goes to OnPaste without any paste brackets. The yen
    // sign, which has a key, is sent as that key instead.
    RunCases({{"IME text", "\xe6\x97\xa5", {"paste 93FA"}}});  // NICHI
}

TEST(TerminalDecoder, FocusOutReleasesEverything) {
    RecordingSink sink;
    TerminalDecoder d(sink);
    // SHIFT and the left button are both down when the focus goes. One release all stands for
    // both, with no separate shift 00 or mouse release before it.
    d.Feed("\x1b[57441;2u\x1b[<0;3;3M\x1b[O", 0);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"shift 01", "mouse 2,2 L-", "release all"}));
    d.Feed("\x1b[<35;4;3M", 1);  // the button is no longer held
    EXPECT_EQ(sink.events.back(), "mouse 3,2 --");
}

TEST(TerminalDecoder, JunkIsBounded) {
    RecordingSink sink;
    TerminalDecoder d(sink);
    // However long the parameter is, its digits must be swallowed up to the final byte. If the
    // decoder gave up early, the remaining 1s would be typed as keys; as it is, only the x after
    // the tilde comes out.
    d.Feed("\x1b[" + std::string(200, '1'), 0);
    d.Feed("~x", 1);  // its final byte ends it
    d.Advance(1'000'000);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"key 2A 78 00"}));
}

}  // namespace
}  // namespace kobri::platform::host
