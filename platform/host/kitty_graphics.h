// The commands of the kitty graphics protocol that the pixel glyphs use: an image sent
// once under an id of ours, placed at the cursor's cell by that id, the placements at the
// cursor's cell and the image itself deleted. Every command with an image id asks for no
// answer (q=2), and one without gets none, so nothing comes back to the input decoder but
// the one query below. Pure string building.
//
//   ESC _ G key=value,... [; base64 payload] ESC \  (the string terminator)
//
// A payload is cut into pieces of at most ChunkBytes base64 bytes, each a multiple of
// four except the last: the first carries the keys and m=1, the ones after it m=1 alone,
// the last m=0.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kobri::platform::host::kitty {

inline constexpr size_t ChunkBytes = 4096;

enum class PixelFormat : uint8_t {
    Rgb = 24,   // three bytes a pixel
    Rgba = 32,  // four
};

enum class Compression : uint8_t {
    None,
    Zlib,  // RFC 1950 (o=z): a two-colour glyph shrinks to a few per cent
};

// Standard base64 (RFC 4648, with padding).
std::string Base64(std::span<const uint8_t> bytes);

// Sends `pixels` (row by row from the top) as image `image_id`, not shown yet.
std::string Transmit(uint32_t image_id, int width, int height, PixelFormat format, std::span<const uint8_t> pixels,
                     Compression compression = Compression::None);
// Shows image `image_id` at the cursor, scaled into `columns` x `rows` cells (0 x 0: at
// its own pixel size); the cursor stays where it is.
std::string Place(uint32_t image_id, int columns = 0, int rows = 0);
// Takes the placements over the cursor's cell off the screen; their images stay for the
// next placement.
inline constexpr std::string_view DeleteAtCursor = "\x1b_Ga=d,d=c\x1b\\";
// Takes the image and all its placements away.
std::string DeleteImage(uint32_t image_id);

// Every placement on the screen off, and the images they showed freed.
inline constexpr std::string_view DeleteAll = "\x1b_Ga=d,d=A,q=2\x1b\\";

// Asks whether the terminal takes images at all, with a one-pixel image it keeps
// nowhere: a terminal that does answers "ESC _ G i=<QueryId> ; OK ESC \".
inline constexpr uint32_t QueryId = 31;
inline constexpr std::string_view Query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";

}  // namespace kobri::platform::host::kitty
