/*
 * Builds the whole file in one growing byte vector: a zeroed header, then the data block, the
 * command stream and the tag, with header fields patched by Put32 once the offsets are known. Time
 * moves only through the `advance` lambda, which turns the distance to the next event into wait
 * commands. The writes must therefore be in sample order, since the unsigned difference would wrap
 * on a step backwards. Offsets in the header are stored relative to the position of their own
 * field, hence the subtractions.
 */
#include "standin/sound/vgm_writer.h"

#include <algorithm>

#include "platform/cp932.h"
#include "platform/sjis.h"
#include "standin/sound/adpcm.h"
#include "standin/sound/opna_registers.h"

namespace kobri::standin::sound {

namespace {

void Put32(std::vector<uint8_t>& out, size_t at, uint64_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void Append32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AppendWait(std::vector<uint8_t>& out, uint64_t n) {
    // The long form carries 16 bits, so a longer wait is split, and a rest of 16 or less takes the
    // one-byte form: 65540 becomes 61h with 65535, then 74h for 5. A wait of 0 writes nothing.
    while (n > 16) {
        const uint64_t chunk = std::min<uint64_t>(n, 0xFFFF);
        out.push_back(0x61);
        out.push_back(static_cast<uint8_t>(chunk));
        out.push_back(static_cast<uint8_t>(chunk >> 8));
        n -= chunk;
    }
    if (n > 0) out.push_back(static_cast<uint8_t>(0x70 + n - 1));
}

void AppendText(std::vector<uint8_t>& out, std::u16string_view text) {
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

}  // namespace

std::u16string Gd3Text(std::string_view sjis) {
    std::u16string out;
    for (size_t i = 0; i < sjis.size(); ++i) {
        const auto b = static_cast<uint8_t>(sjis[i]);
        char32_t c;
        if (b < 0x20 || b == 0x7F) {
            // A lead byte that ends the text has no second byte to join, so it is converted as a
            // single byte instead of reading past the end.
            c = U' ';
        } else if (platform::shift_jis::IsLeadByte(b) && i + 1 < sjis.size()) {
            c = platform::SjisToUnicode(static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(sjis[++i])));
        } else {
            c = platform::SjisByteToUnicode(b);
        }
        if (c == 0) c = U'\u3013';
        // Code points above FFFFh do not fit one UTF-16 unit and are written as a surrogate pair.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::vector<uint8_t> BuildVgm(const VgmTune& tune) {
    std::vector<uint8_t> out(VgmHeaderBytes, 0);
    out[0] = 'V', out[1] = 'g', out[2] = 'm', out[3] = ' ';
    Put32(out, 0x08, VgmVersion);
    Put32(out, 0x34, VgmHeaderBytes - 0x34);
    Put32(out, 0x48, Ym2608ClockHz);
    out[0x7B] = 0x01;

    if (!tune.adpcm.empty()) {
        out.insert(out.end(), {0x67, 0x66, 0x81});
        // The block's size counts the two 32-bit words that follow it as well as the data, hence
        // the 8.
        Append32(out, static_cast<uint32_t>(8 + tune.adpcm.size()));
        Append32(out, AdpcmMemoryBytes);
        Append32(out, tune.adpcm_base);
        out.insert(out.end(), tune.adpcm.begin(), tune.adpcm.end());
    }

    const uint64_t end = std::max(tune.samples, tune.writes.empty() ? 0 : tune.writes.back().sample);
    uint64_t at = 0;
    size_t loop_offset = 0;
    uint64_t loop_at = 0;
    auto advance = [&](uint64_t to) {
        AppendWait(out, to - at);
        at = to;
    };
    // The loop offset goes at the loop's sample, or later if a write before it is later.
    auto mark_loop = [&] {
        advance(std::max(at, *tune.loop_sample));
        loop_at = at;
        // Zero can stand for "not marked yet" because the header's 256 bytes already precede any
        // offset in the stream.
        loop_offset = out.size();
    };
    for (size_t i = 0; i < tune.writes.size(); ++i) {
        const TimedWrite& w = tune.writes[i];
        if (tune.loop_sample && loop_offset == 0 && i >= tune.loop_write && w.sample >= *tune.loop_sample) mark_loop();
        advance(w.sample);
        out.push_back(w.address >= reg::SecondBank ? 0x57 : 0x56);
        out.push_back(static_cast<uint8_t>(w.address));
        out.push_back(w.value);
    }
    // Catches a loop that starts after the last write but before the end of the file. One at or
    // past the end would have no length and is left out.
    if (tune.loop_sample && loop_offset == 0 && *tune.loop_sample < end) mark_loop();
    advance(end);
    out.push_back(0x66);

    Put32(out, 0x18, end);
    if (loop_offset) {
        Put32(out, 0x1C, loop_offset - 0x1C);
        Put32(out, 0x20, end - loop_at);
    }

    const size_t gd3 = out.size();
    Put32(out, 0x14, gd3 - 0x14);
    out.insert(out.end(), {'G', 'd', '3', ' '});
    Append32(out, 0x100);
    Append32(out, 0);  // the length, once known
    const std::u16string title = Gd3Text(tune.tags.title), composer = Gd3Text(tune.tags.composer);
    const std::u16string system = u"NEC PC-98";
    std::u16string notes;
    if (!tune.tags.arranger.empty()) notes = u"Arranger: " + Gd3Text(tune.tags.arranger);
    for (const std::string& memo : tune.tags.memos) {
        if (!notes.empty()) notes += u'\n';
        notes += Gd3Text(memo);
    }
    // The tag's fields are known by position alone, so an empty one still needs its terminator to
    // keep the later ones in place.
    for (const std::u16string_view text : {std::u16string_view(title), std::u16string_view(title), std::u16string_view(),
                                           std::u16string_view(), std::u16string_view(system), std::u16string_view(system),
                                           std::u16string_view(composer), std::u16string_view(composer), std::u16string_view(),
                                           std::u16string_view(u"KOBRI pmp"), std::u16string_view(notes)})
        AppendText(out, text);
    Put32(out, gd3 + 8, out.size() - gd3 - 12);
    // The end-of-file offset needs the final size, so nothing may be appended after it.
    Put32(out, 0x04, out.size() - 4);
    return out;
}

}  // namespace kobri::standin::sound
