// The two pixel encoders against byte streams worked out by hand from the protocols:
// kitty graphics commands (base64, chunking, placement and deletion by id) and sixel
// images (palette, bands, run lengths, empty bands and columns left out).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/kitty_graphics.h"
#include "platform/host/sixel.h"

namespace kobri::platform::host {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(KittyGraphics, Base64OfTheStandardsVectors) {
    struct Case {
        std::string_view in, out;
    };
    for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                          Case{"foob", "Zm9vYg=="}, Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"},
                          Case{std::string_view("\xff\xfe\x00", 3), "//4A"}, Case{std::string_view("\x00\x00\x00", 3), "AAAA"}})
        EXPECT_EQ(kitty::Base64(Bytes(c.in)), c.out) << c.in;
}

TEST(KittyGraphics, ASmallImageIsOneCommand) {
    const std::vector<uint8_t> red = {0xFF, 0x00, 0x00};
    EXPECT_EQ(kitty::Transmit(7, 1, 1, kitty::PixelFormat::Rgb, red), "\x1b_Ga=t,f=24,s=1,v=1,i=7,q=2;/wAA\x1b\\");
    const std::vector<uint8_t> two = {0, 0, 0xFF, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};  // 2 x 1 RGBA
    EXPECT_EQ(kitty::Transmit(12, 2, 1, kitty::PixelFormat::Rgba, two),
              "\x1b_Ga=t,f=32,s=2,v=1,i=12,q=2;AAD/gP////8=\x1b\\");
    // 3072 bytes are exactly 4096 base64 bytes: still one piece.
    const std::vector<uint8_t> full(3072, 0);
    const std::string one = kitty::Transmit(1, 32, 32, kitty::PixelFormat::Rgb, full);
    EXPECT_EQ(one, "\x1b_Ga=t,f=24,s=32,v=32,i=1,q=2;" + std::string(4096, 'A') + "\x1b\\");
}

TEST(KittyGraphics, ALargeImageComesInPiecesOfFourKilobytes) {
    // 9000 bytes: 12000 base64 bytes, in pieces of 4096, 4096 and 3808.
    std::vector<uint8_t> pixels(9000);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    const std::string b64 = kitty::Base64(pixels);
    ASSERT_EQ(b64.size(), 12000u);
    const std::string expected = "\x1b_Ga=t,f=32,s=50,v=45,i=3,q=2,m=1;" + b64.substr(0, 4096) + "\x1b\\" +
                                 "\x1b_Gm=1;" + b64.substr(4096, 4096) + "\x1b\\" +  //
                                 "\x1b_Gm=0;" + b64.substr(8192) + "\x1b\\";
    EXPECT_EQ(kitty::Transmit(3, 50, 45, kitty::PixelFormat::Rgba, pixels), expected);
    // One byte past a whole piece: the last piece is the padded rest.
    std::vector<uint8_t> over(3073, 0xFF);
    EXPECT_EQ(kitty::Transmit(4, 1, 1, kitty::PixelFormat::Rgb, over),
              "\x1b_Ga=t,f=24,s=1,v=1,i=4,q=2,m=1;" + std::string(4096, '/') + "\x1b\\\x1b_Gm=0;/w==\x1b\\");
}

// Compressed: the keys say so, and the payload is the pixels deflated; a large one in
// pieces like any other.
TEST(KittyGraphics, ACompressedImage) {
    std::vector<uint8_t> pixels(60 * 60 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i / 3) % 7 == 0 ? 0xFF : 0);
    const std::string command = kitty::Transmit(9, 60, 60, kitty::PixelFormat::Rgb, pixels, kitty::Compression::Zlib);
    const std::string head = "\x1b_Ga=t,f=24,s=60,v=60,i=9,o=z,q=2;";
    ASSERT_EQ(command.substr(0, head.size()), head);
    ASSERT_EQ(command.find("\x1b\\"), command.size() - 2);  // one piece: it deflated well
    const std::string b64 = command.substr(head.size(), command.size() - head.size() - 2);
    // Back from base64 by the table the encoder must have used.
    std::vector<uint8_t> packed;
    uint32_t bits = 0;
    int have = 0;
    for (char c : b64) {
        if (c == '=') break;
        const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        bits = bits << 6 | static_cast<uint32_t>(std::strchr(table, c) - table);
        if ((have += 6) >= 8) packed.push_back(static_cast<uint8_t>(bits >> (have -= 8)));
    }
    std::vector<uint8_t> back(pixels.size() + 16);
    uLongf size = back.size();
    ASSERT_EQ(uncompress(back.data(), &size, packed.data(), packed.size()), Z_OK);
    back.resize(size);
    EXPECT_EQ(back, pixels);
    EXPECT_LT(command.size(), pixels.size() / 10);
}

TEST(KittyGraphics, PlacementsByReferenceAndDeletions) {
    EXPECT_EQ(kitty::Place(7001), "\x1b_Ga=p,i=7001,C=1,q=2\x1b\\");
    EXPECT_EQ(kitty::Place(5, 2, 1), "\x1b_Ga=p,i=5,c=2,r=1,C=1,q=2\x1b\\");
    EXPECT_EQ(kitty::DeleteAtCursor, "\x1b_Ga=d,d=c\x1b\\");
    EXPECT_EQ(kitty::DeleteImage(7001), "\x1b_Ga=d,d=I,i=7001,q=2\x1b\\");
    EXPECT_EQ(kitty::DeleteAll, "\x1b_Ga=d,d=A,q=2\x1b\\");
    EXPECT_EQ(kitty::Query, "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\");
}

sixel::Image MakeImage(int w, int h, std::initializer_list<std::string_view> rows) {
    // One character a pixel: '.' is 0, a digit its register.
    sixel::Image image{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h), 0)};
    int y = 0;
    for (std::string_view row : rows) {
        for (int x = 0; x < w && x < static_cast<int>(row.size()); ++x)
            image.pixels[static_cast<size_t>(y * w + x)] = row[x] == '.' ? 0 : static_cast<uint8_t>(row[x] - '0');
        ++y;
    }
    return image;
}

std::array<sixel::Rgb, sixel::Registers> Palette() {
    std::array<sixel::Rgb, sixel::Registers> p = {};
    p[1] = {0xFF, 0x00, 0x00};
    p[2] = {0x00, 0xFF, 0x00};
    p[3] = {0x00, 0x00, 0xFF};
    p[4] = {0x80, 0x40, 0xFF};
    return p;
}

TEST(Sixel, ImagesAsByteStreams) {
    struct Case {
        const char* name;
        sixel::Image image;
        std::string expected;
    };
    const Case cases[] = {
        {"two registers in one band: the second starts again at the left edge",
         MakeImage(2, 6, {"12", "1.", "1.", "1.", "1.", "1."}),
         "\x1bP9;1q\"1;1;2;6#1;2;100;0;0#2;2;0;100;0#1~$#2?@\x1b\\"},
        {"runs of four or more are counted, three are written out",
         MakeImage(10, 1, {"3333333333"}), "\x1bP9;1q\"1;1;10;1#3;2;0;0;100#3!10@\x1b\\"},
        {"a run of three", MakeImage(3, 2, {"444", "444"}), "\x1bP9;1q\"1;1;3;2#4;2;50;25;100#4BBB\x1b\\"},
        {"a band that draws nothing is only a band move",
         MakeImage(1, 13, {"1", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", ".", "1"}),
         "\x1bP9;1q\"1;1;1;13#1;2;100;0;0#1@--#1@\x1b\\"},
        {"leading empty bands, trailing empty columns left out",
         MakeImage(4, 12, {"....", "....", "....", "....", "....", "....", ".1..", ".1..", "....", "....", "....", ".2.."}),
         "\x1bP9;1q\"1;1;4;12#1;2;100;0;0#2;2;0;100;0-#1?B$#2?_\x1b\\"},
        {"an image of nothing but zeros", MakeImage(2, 2, {"..", ".."}), "\x1bP9;1q\"1;1;2;2\x1b\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(sixel::Encode(c.image, Palette()), c.expected) << c.name;
}

// The pattern of a whole 16 x 16 glyph in two colours, a band at a time.
TEST(Sixel, AGlyphInItsTwoColours) {
    sixel::Image image{16, 12, std::vector<uint8_t>(16 * 12, 2)};
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            if (x == y || x == 15 - y) image.pixels[static_cast<size_t>(y * 16 + x)] = 1;
    // Register 1 on the two diagonals, register 2 the rest; the first band's columns 6-9 and
    // the second's 0-3 and 12-15 are runs of four.
    const std::string expected =
        "\x1bP9;1q\"1;1;16;12#1;2;100;0;0#2;2;0;100;0"
        "#1@ACGO_!4?_OGCA@$#2}|zvn^!4~^nvz|}"
        "-#1!4?_OHEEHO_$#2!4~^nuxxun^!4~"
        "\x1b\\";
    EXPECT_EQ(sixel::Encode(image, Palette()), expected);
}

}  // namespace
}  // namespace kobri::platform::host
