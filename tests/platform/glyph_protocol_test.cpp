// The renderer draws pictures through the protocol's interface alone: a protocol of the
// test's own (marks in brackets, every call written down) is asked to draw each changed
// picture cell once, with the cursor at it, to take off what is covered, and to take
// everything off, and never about a cell that did not change.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/glyph_protocol.h"
#include "platform/host/screen_renderer.h"
#include "screen_snapshots.h"

namespace kobri::platform::host {
namespace {

using kobri::testing::Blank;
using kobri::testing::Put;
using kobri::testing::PutJis;

struct Patterns : GlyphSource {
    bool ReadGlyph(uint16_t jis, GlyphPattern& p) const override {
        if (jis != 0x7621) return false;
        p = {};
        for (int y = 0; y < 16; ++y) p[static_cast<size_t>(2 * y)] = 0xFF;  // left half lit
        return true;
    }
};

class Marks final : public GlyphProtocol {
public:
    Marks(std::vector<std::string>& log, bool whole) : log_(log), whole_(whole) {}
    bool WholeGlyphs() const override { return whole_; }
    void Clearing(std::string&) override { log_.push_back("clear"); }
    void TakeOff(std::string&, CellCursor&, int column, int row, uint16_t was) override {
        Note("off", column, row, (was & RightCell) ? "right" : "");
    }
    void Overwrite(std::string&, CellCursor&, int column, int row, int span) override {
        Note("text", column, row, std::to_string(span));
    }
    void Draw(std::string& out, CellCursor&, int column, int row, uint16_t) override {
        out += "[mark]";
        Note("draw", column, row, "");
    }
    void TakeAllOff(std::string& out) const override {
        out += "[all off]";
        log_.push_back("all off");
    }
    std::string_view PixelsOff() const override { return "[off]"; }

private:
    void Note(const char* what, int column, int row, const std::string& more) {
        log_.push_back(std::string(what) + " " + std::to_string(column) + "," + std::to_string(row) +
                       (more.empty() ? "" : " " + more));
    }
    std::vector<std::string>& log_;
    bool whole_;
};

TEST(GlyphProtocol, TheRendererDrawsThroughItAlone) {
    struct Case {
        bool whole;
        std::vector<std::string> drawn, text_again;
    };
    const Case cases[] = {
        {false, {"clear", "draw 10,3", "draw 11,3"}, {"off 10,3", "text 10,3 1", "off 11,3", "text 11,3 1"}},
        {true, {"clear", "draw 10,3"}, {"off 10,3", "text 10,3 1", "off 11,3 right", "text 11,3 1"}},
    };
    Patterns source;
    for (const Case& c : cases) {
        std::vector<std::string> log;
        ScreenRenderer r(&source);
        r.SetPixelProtocol(std::make_unique<Marks>(log, c.whole), {8, 16});
        EXPECT_EQ(r.PixelsOff(), "[off]");
        ScreenSnapshot s = Blank();
        PutJis(s, 10, 3, 0x7621);
        const std::string first = r.Frame(s);
        EXPECT_EQ(log, c.drawn) << c.whole;
        // The mark goes where the cursor is, before the blank under it.
        EXPECT_NE(first.find("[mark] "), std::string::npos) << c.whole;
        log.clear();
        EXPECT_EQ(r.Frame(s), "") << c.whole;  // nothing changed, nothing asked
        EXPECT_TRUE(log.empty()) << c.whole;
        Put(s, 10, 3, 'A');
        Put(s, 11, 3, 'B');
        r.Frame(s);
        EXPECT_EQ(log, c.text_again) << c.whole;
        log.clear();
        EXPECT_EQ(r.ReleasePixels(), "[all off]") << c.whole;
        EXPECT_EQ(log, std::vector<std::string>{"all off"}) << c.whole;
    }
}

}  // namespace
}  // namespace kobri::platform::host
