// Character-by-character CP932 conversion through the table: one unmappable character
// costs only itself, never the rest of the write.
#include "platform/sjis_utf8.h"

#include "platform/cp932.h"
#include "platform/sjis.h"

namespace kobri::platform {

namespace {

constexpr std::string_view DoubleReplacement = "\xE3\x80\x93";  // U+3013 GETA MARK, two cells wide
constexpr std::string_view SingleReplacement = "?";

}  // namespace

SjisToUtf8::SjisToUtf8() = default;
SjisToUtf8::~SjisToUtf8() = default;

void SjisToUtf8::ConvertCharacter(const char* bytes, size_t length, std::string& out) {
    const auto first = static_cast<uint8_t>(bytes[0]);
    if (length == 1 && first < 0x80) {
        out.push_back(bytes[0]);  // ASCII as is: CP932 maps 5Ch and 7Eh to themselves
        return;
    }
    const char32_t c = length == 2 ? SjisToUnicode(static_cast<uint16_t>(first << 8 | static_cast<uint8_t>(bytes[1])))
                                   : SjisByteToUnicode(first);
    // CP932's user-defined rows come out as private-use code points, which no terminal can
    // show: they count as unmapped.
    if (c == 0 || (c >= 0xE000 && c <= 0xF8FF)) out.append(length == 2 ? DoubleReplacement : SingleReplacement);
    else AppendUtf8(out, c);
}

void SjisToUtf8::Convert(std::string_view bytes, std::string& out) {
    size_t i = 0;
    if (pending_lead_ != 0 && !bytes.empty()) {
        const char pair[2] = {static_cast<char>(pending_lead_), bytes[0]};
        pending_lead_ = 0;
        if (shift_jis::IsTrailByte(static_cast<uint8_t>(bytes[0]))) {
            ConvertCharacter(pair, 2, out);
            i = 1;
        } else {
            out.append(SingleReplacement);
        }
    }
    while (i < bytes.size()) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (shift_jis::IsLeadByte(b)) {
            if (i + 1 == bytes.size()) {
                pending_lead_ = b;
                return;
            }
            if (shift_jis::IsTrailByte(static_cast<uint8_t>(bytes[i + 1]))) {
                ConvertCharacter(bytes.data() + i, 2, out);
                i += 2;
                continue;
            }
        }
        ConvertCharacter(bytes.data() + i, 1, out);
        ++i;
    }
}

void SjisToUtf8::Flush(std::string& out) {
    if (pending_lead_ == 0) return;
    pending_lead_ = 0;
    out.append(SingleReplacement);
}

std::string SjisToUtf8String(std::string_view sjis) {
    SjisToUtf8 converter;
    std::string out;
    converter.Convert(sjis, out);
    converter.Flush(out);
    return out;
}

std::string HostTextToSjis(std::string_view host) {
    std::string sjis;
    if (Utf8ToSjis(host, sjis)) return sjis;
    return std::string(host);
}

}  // namespace kobri::platform
