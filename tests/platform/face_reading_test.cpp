// The meters' faces on a terminal without pixels: each face the meters draw reads as a
// two-cell text of its own, and nothing else of the program reads as a face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/glyphs.h"
#include "platform/host/glyph_match.h"
#include "platform/host/glyph_reading.h"

namespace kobri::platform::host {
namespace {

using kobri::GlyphRecord;
using kobri::GlyphTable;

std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string Text(const GlyphLook& look) { return Utf8(look.left) + Utf8(look.right); }

const GlyphRecord* Glyph(uint16_t code) {
    for (const GlyphRecord& g : GlyphTable())
        if (g.code == code) return &g;
    return nullptr;
}

// Every face the meters draw, with each turn of its eyes to the pan (ahead, right, left;
// the resting face does not turn), as its eyes' and mouth's braille dots: an eye lights the
// bands its socket covers in the column of its pupil (both columns for a pupil in the
// middle, none for a closed eye); a wide or closed mouth lights the whole bottom row, a
// small one the two inner dots.
struct FaceCase {
    uint16_t code;
    const char* text;
    const char* what;
};
constexpr FaceCase Faces[] = {
    {0x7621, "⣒⣒", "singing, looking ahead"},
    {0x7622, "⣐⣐", "singing, eyes right"},
    {0x7623, "⣂⣂", "singing, eyes left"},
    {0x762A, "⣀⣀", "resting: eyes closed, mouth closed"},
    {0x762B, "⢒⡒", "humming, looking ahead"},
    {0x762C, "⢐⡐", "humming, eyes right"},
    {0x762D, "⢂⡂", "humming, eyes left"},
    {0x7660, "⣛⣛", "looking up"},
    {0x7661, "⣘⣘", "looking up and right"},
    {0x7662, "⣃⣃", "looking up and left"},
    {0x7663, "⢶⡶", "looking down"},
    {0x7664, "⢰⡰", "looking down and right"},
    {0x7665, "⢆⡆", "looking down and left"},
};

bool IsFace(uint16_t code) {
    for (const FaceCase& f : Faces)
        if (f.code == code) return true;
    return false;
}

TEST(FaceReading, FaceGlyphsAreAllDistinct) {
    std::vector<std::pair<uint16_t, std::string>> seen;
    for (const FaceCase& f : Faces) {
        const GlyphRecord* g = Glyph(f.code);
        ASSERT_NE(g, nullptr) << std::hex << f.code;
        const std::optional<GlyphLook> face = ReadFace(g->pattern);
        ASSERT_TRUE(face.has_value()) << f.what;
        EXPECT_EQ(Text(*face), f.text) << f.what;
        const std::string shown = Text(MatchGlyph(g->pattern));  // as the renderer shows it
        EXPECT_EQ(shown, f.text) << f.what;
        for (const auto& [other, other_text] : seen)
            EXPECT_NE(shown, other_text) << f.what << " reads like " << std::hex << other;
        seen.push_back({f.code, shown});
    }
    // The meters draw these thirteen and no other face.
    int faces_in_table = 0;
    for (const GlyphRecord& g : GlyphTable()) faces_in_table += ReadFace(g.pattern).has_value();
    EXPECT_EQ(faces_in_table, static_cast<int>(std::size(Faces)));
}

// No half of the program's other glyphs (labels, buttons, marks, the keyboard strip's key
// cells) reads as a face or shows a character that a face's half shows, so a face is never
// seen where there is none.
TEST(FaceReading, NoOtherGlyphHalfReadsAsAFace) {
    std::vector<char32_t> face_characters;
    for (const FaceCase& f : Faces) {
        const GlyphLook look = MatchGlyph(Glyph(f.code)->pattern);
        face_characters.push_back(look.left);
        face_characters.push_back(look.right);
    }
    std::vector<GlyphRecord> others;
    for (const GlyphRecord& g : GlyphTable())
        if (!IsFace(g.code)) others.push_back(g);
    for (int p = 0; p < kobri::KeyGlyphGroups; ++p)
        for (const GlyphRecord& g : kobri::BuildKeyGlyphs(p)) others.push_back(g);
    EXPECT_EQ(others.size(), static_cast<size_t>(kobri::GlyphSaveSlots) - std::size(Faces));
    for (const GlyphRecord& g : others) {
        EXPECT_FALSE(ReadFace(g.pattern).has_value()) << std::hex << g.code;
        const GlyphLook look = MatchGlyph(g.pattern);
        for (const char32_t half : {look.left, look.right})
            for (const char32_t c : face_characters) EXPECT_NE(half, c) << std::hex << g.code << " shows " << Utf8(c);
    }
}

// The reading takes only a face: a disc with two mirrored eyes and a mouth below them.
TEST(FaceReading, OnlyAFaceReadsAsAFace) {
    const GlyphPattern singing = Glyph(0x7621)->pattern;
    auto flipped = [&](std::initializer_list<std::pair<int, int>> pixels) {
        GlyphPattern p = singing;
        for (const auto& [x, y] : pixels) p[2 * y + x / 8] = static_cast<uint8_t>(p[2 * y + x / 8] ^ (0x80 >> (x % 8)));
        return p;
    };
    GlyphPattern blank{}, full{};
    full.fill(0xFF);
    struct Case {
        GlyphPattern pattern;
        const char* what;
    };
    for (const Case& c : {Case{blank, "an empty cell"},
                          Case{full, "a filled cell"},
                          Case{flipped({{5, 5}, {5, 6}}), "one eye with no pupil"},
                          Case{flipped({{4, 5}}), "an eye with its pupil in two columns"},
                          Case{flipped({{9, 7}}), "one eye a row deeper than the other"},
                          Case{flipped({{7, 3}}), "a fourth hole between the eyes"},
                          Case{flipped({{6, 10}}), "a mouth that is not symmetric"},
                          Case{flipped({{1, 7}}), "a dent in the disc's side"},
                          Case{flipped({{0, 7}}), "a disc wider on one side"},
                          Case{flipped({{3, 8}}), "a speck cut out of a cheek"},
                          Case{flipped({{7, 13}, {8, 13}, {7, 14}, {8, 14}, {7, 15}, {8, 15}}), "the mouth open to the chin"}}) {
        EXPECT_FALSE(ReadFace(c.pattern).has_value()) << c.what;
    }
    EXPECT_EQ(Text(*ReadFace(singing)), "⣒⣒");  // the unchanged face still is one
    // Each half is read from its own eye: the right pupil moved to the socket's left side.
    const std::optional<GlyphLook> squint = ReadFace(flipped({{9, 5}, {9, 6}, {10, 5}, {10, 6}}));
    ASSERT_TRUE(squint.has_value());
    EXPECT_EQ(Text(*squint), "⣒⣂");
}

}  // namespace
}  // namespace kobri::platform::host
