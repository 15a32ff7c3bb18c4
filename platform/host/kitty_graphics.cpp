/*
 * Builds the escape sequences that send, place and delete images, returning them as strings and
 * writing nothing itself. Transmit compresses the pixels if asked, encodes them as base64 and
 * wraps the result in one or more commands. Place and DeleteImage then refer to the image by the
 * id it was sent under.
 */
#include "platform/host/kitty_graphics.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace kobri::platform::host::kitty {

namespace {

constexpr std::string_view Start = "\x1b_G";
constexpr std::string_view End = "\x1b\\";

std::string Command(std::string_view keys) {
    std::string out;
    out.reserve(Start.size() + keys.size() + End.size());
    out += Start;
    out += keys;
    out += End;
    return out;
}

}  // namespace

std::string Base64(std::span<const uint8_t> bytes) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += Alphabet[(v >> 6) & 63];
        out += Alphabet[v & 63];
    }
    // One or two bytes left over still make four characters, padded with '='. The single byte 0x4D
    // gives v = 0x4D0000, indexes 19 and 16, and so "TQ==".
    if (const size_t rest = bytes.size() - i; rest > 0) {
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += rest == 2 ? Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Transmit(uint32_t image_id, int width, int height, PixelFormat format, std::span<const uint8_t> pixels,
                     Compression compression) {
    std::string keys = "a=t,f=" + std::to_string(static_cast<int>(format)) + ",s=" + std::to_string(width) +
                       ",v=" + std::to_string(height) + ",i=" + std::to_string(image_id);
    std::string payload;
    if (compression == Compression::Zlib) {
        // The worst-case size, so the buffer cannot be too small; compress2 then overwrites size
        // with the length really used, and only that much is encoded.
        uLongf size = compressBound(static_cast<uLong>(pixels.size()));
        std::vector<uint8_t> packed(size);
        if (compress2(packed.data(), &size, pixels.data(), static_cast<uLong>(pixels.size()), Z_BEST_COMPRESSION) == Z_OK) {
            payload = Base64(std::span<const uint8_t>(packed.data(), size));
            // Added only once compression has succeeded, so the fallback below sends raw pixels
            // without announcing them as compressed.
            keys += ",o=z";
        } else {
            payload = Base64(pixels);
        }
    } else {
        payload = Base64(pixels);
    }
    keys += ",q=2";
    // A payload of exactly ChunkBytes still goes as one command, without an m key.
    if (payload.size() <= ChunkBytes) return Command(keys + ";" + payload);
    std::string out;
    for (size_t at = 0; at < payload.size(); at += ChunkBytes) {
        const bool last = at + ChunkBytes >= payload.size();
        // A payload of 10000 characters is cut at 0, 4096 and 8192: the keys with m=1, then m=1,
        // then m=0 with the last 1808.
        std::string piece = at == 0 ? keys + ",m=1" : (last ? "m=0" : "m=1");
        piece += ';';
        piece.append(payload, at, std::min(ChunkBytes, payload.size() - at));
        out += Command(piece);
    }
    return out;
}

std::string Place(uint32_t image_id, int columns, int rows) {
    std::string keys = "a=p,i=" + std::to_string(image_id);
    // Both must be positive: one alone is ignored, and the image keeps its own pixel size.
    if (columns > 0 && rows > 0) keys += ",c=" + std::to_string(columns) + ",r=" + std::to_string(rows);
    return Command(keys + ",C=1,q=2");
}

std::string DeleteImage(uint32_t image_id) {
    return Command("a=d,d=I,i=" + std::to_string(image_id) + ",q=2");
}

}  // namespace kobri::platform::host::kitty
