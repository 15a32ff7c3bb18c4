// Character-by-character CP932 conversion through iconv: each character is converted on
// its own, so one unmappable character costs only itself, never the rest of the write.
#include "platform/sjis_utf8.h"

#include <iconv.h>

#include <cstdio>
#include <cstdlib>

#include "platform/sjis.h"

namespace kobri::platform {

namespace {

constexpr std::string_view DoubleReplacement = "\xE3\x80\x93";  // U+3013 GETA MARK, two cells wide
constexpr std::string_view SingleReplacement = "?";

iconv_t Open(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "kobri: the C library cannot convert %s to %s\n", from, to);
        std::abort();
    }
    return cd;
}

// Converts one whole unit; false when iconv refuses it.
bool ConvertUnit(iconv_t cd, const char* in, size_t in_length, std::string& out) {
    char buffer[16];
    char* src = const_cast<char*>(in);
    size_t src_left = in_length;
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) || src_left != 0) return false;
    // CP932's user-defined area comes out as private-use code points (U+E000-F8FF, EE 80
    // 80 to EF A3 BF in UTF-8), which no terminal can show: they count as unmapped.
    const auto lead = static_cast<uint8_t>(buffer[0]);
    const auto second = static_cast<uint8_t>(buffer[1]);
    if (dst - buffer == 3 && (lead == 0xEE || (lead == 0xEF && second <= 0xA3))) return false;
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return true;
}

}  // namespace

SjisToUtf8::SjisToUtf8() : iconv_(Open("UTF-8", "CP932")) {}

SjisToUtf8::~SjisToUtf8() { iconv_close(static_cast<iconv_t>(iconv_)); }

void SjisToUtf8::ConvertCharacter(const char* bytes, size_t length, std::string& out) {
    const auto first = static_cast<uint8_t>(bytes[0]);
    if (length == 1 && first < 0x80) {
        out.push_back(bytes[0]);  // ASCII as is: CP932 maps 5Ch and 7Eh to themselves
        return;
    }
    if (!ConvertUnit(static_cast<iconv_t>(iconv_), bytes, length, out))
        out.append(length == 2 ? DoubleReplacement : SingleReplacement);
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

bool Utf8ToSjis(std::string_view utf8, std::string& out) {
    out.clear();
    iconv_t cd = Open("CP932", "UTF-8");
    out.resize(utf8.size() * 2 + 4);
    char* src = const_cast<char*>(utf8.data());
    size_t src_left = utf8.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    const bool ok = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1) && src_left == 0;
    iconv_close(cd);
    out.resize(ok ? out.size() - dst_left : 0);
    return ok;
}

std::string HostTextToSjis(std::string_view host) {
    std::string sjis;
    if (Utf8ToSjis(host, sjis)) return sjis;
    return std::string(host);
}

}  // namespace kobri::platform
