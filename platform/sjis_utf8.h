// Shift-JIS (CP932) to UTF-8 at the host boundary, character by character, through the
// CP932 table (cp932.h).
//
// The program's texts stay Shift-JIS bytes everywhere; only what reaches the host terminal
// is converted. A character CP932 cannot map (the user-defined rows, NEC's half-width
// double-byte rows, a lone or broken lead byte) becomes a replacement of the same width:
// "〓" for a double-byte character, "?" for a single byte. A lead byte that ends one write
// is kept until the next write brings its trail byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp932.h"  // Utf8ToSjis and the table these conversions use

namespace kobri::platform {

class SjisToUtf8 {
public:
    SjisToUtf8();
    ~SjisToUtf8();
    SjisToUtf8(const SjisToUtf8&) = delete;
    SjisToUtf8& operator=(const SjisToUtf8&) = delete;

    // Converts `bytes`, appending to `out`. A trailing lead byte is held back.
    void Convert(std::string_view bytes, std::string& out);
    // A held-back lead byte with no trail to come (end of output) becomes a replacement.
    void Flush(std::string& out);
    bool has_pending_lead() const { return pending_lead_ != 0; }

private:
    void ConvertCharacter(const char* bytes, size_t length, std::string& out);

    uint8_t pending_lead_ = 0;
};

// One whole text, as a convenience for tests and messages.
std::string SjisToUtf8String(std::string_view sjis);

// A host text (an environment value, a command-line argument) as the program's text:
// its Shift-JIS form when it has one, else its bytes as given.
std::string HostTextToSjis(std::string_view host);

}  // namespace kobri::platform
