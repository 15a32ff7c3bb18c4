// DOS text files: the reader and the writer over the DOS file operations.
#include <algorithm>
#include <string>

#include "platform/cp932.h"
#include "platform/dos.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/sjis.h"
#include "platform/sjis_utf8.h"

namespace kobri::platform::dos {

TextReader::~TextReader() { Close(); }

DosError TextReader::Open(std::string_view path) {
    Close();
    const DosError e = dos::Files().Open(path, OpenMode::Read, handle_);
    if (e != DosError::None) return e;
    open_ = true;
    ended_ = false;
    utf8_ = false;
    limit_ = UINT32_MAX;
    taken_ = 0;
    line_limit_ = UINT32_MAX;
    lines_ = 0;
    limit_reached_ = false;
    length_ = position_ = 0;
    return DosError::None;
}

namespace {

// Well-formed UTF-8 throughout, with at least one character beyond ASCII; `whole`
// receives the length up to a sequence cut by the sample's end.
bool LooksLikeUtf8(std::string_view s, size_t& whole) {
    bool beyond_ascii = false;
    whole = 0;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || (n == 2 && b < 0xC2) || b > 0xF4) return false;
        for (size_t k = 1; k < n && i + k < s.size(); ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        beyond_ascii = beyond_ascii || n > 1;
        i += n;
        if (i <= s.size()) whole = i;
    }
    return beyond_ascii;
}

}  // namespace

bool TextReader::AcceptUtf8() {
    if (!open_) return false;
    char sample[4096];
    uint16_t n = 0;
    if (dos::Files().Read(handle_, sample, sizeof sample, n) != DosError::None) n = 0;
    const std::string_view text(sample, n);
    const bool bom = text.substr(0, 3) == "\xEF\xBB\xBF";
    // Short Japanese UTF-8 is often valid Shift-JIS too; then it counts as UTF-8 when
    // every character of it has a Shift-JIS form, which a Shift-JIS text read as UTF-8
    // (Latin, Cyrillic or rare CJK characters from its byte pairs) practically never has.
    size_t whole = 0;
    std::string converted;
    utf8_ = bom || (LooksLikeUtf8(text, whole) &&
                    (!shift_jis::IsWellFormed(text) || Utf8ToSjis(text.substr(0, whole), converted)));
    const uint32_t start = bom ? 3 : 0;
    uint32_t position = 0;
    dos::Files().Seek(handle_, static_cast<int32_t>(start), 0, position);
    taken_ = start;
    length_ = position_ = 0;
    return utf8_;
}

bool TextReader::Fill() {
    if (!open_ || ended_) return false;
    if (position_ < length_) return true;
    if (taken_ >= limit_) {
        limit_reached_ = true;
        ended_ = true;
        return false;
    }
    uint16_t n = 0;
    const auto want = static_cast<uint16_t>(std::min<uint32_t>(sizeof buffer_, limit_ - taken_));
    if (dos::Files().Read(handle_, buffer_, want, n) != DosError::None || n == 0) {
        ended_ = true;
        return false;
    }
    taken_ += n;
    length_ = n;
    position_ = 0;
    return true;
}

bool TextReader::AtEnd() {
    if (open_ && !ended_ && lines_ >= line_limit_) {
        limit_reached_ = true;
        ended_ = true;
    }
    if (!Fill()) return true;
    if (buffer_[position_] == 0x1A) {
        ended_ = true;
        return true;
    }
    return false;
}

bool TextReader::ReadLine(Text<255>& line) {
    line.Clear();
    if (AtEnd()) return false;
    // UTF-8 lines are gathered whole (their Shift-JIS form is shorter), up to a bound.
    std::string raw;
    auto keep = [&](char c) {
        if (!utf8_) line.PushBack(c);
        else if (raw.size() < 4 * 255) raw.push_back(c);
    };
    bool cr = false;  // a CR held back until we know whether LF follows
    while (Fill()) {
        const uint8_t b = buffer_[position_];
        if (b == 0x1A) {
            ended_ = true;
            break;
        }
        ++position_;
        if (b == '\n') break;  // the CR before it, if any, is dropped
        if (cr) keep('\r');
        cr = b == '\r';
        if (!cr) keep(static_cast<char>(b));
    }
    if (utf8_) line = Text<255>(Utf8ToSjisReplacing(raw));
    ++lines_;
    return true;
}

void TextReader::Close() {
    // A reader that outlives its DOS (a program-wide record at exit) has no handle left
    // to give back.
    if (open_ && CurrentDosFiles()) dos::Files().Close(handle_);
    open_ = false;
    ended_ = true;
}

// --- the writer ---------------------------------------------------------------------------------

TextWriter::~TextWriter() { Close(); }

DosError TextWriter::Begin(DosError opened) {
    start_ = 0;
    over_end_mark_ = false;
    if (opened != DosError::None) return error_ = opened;
    open_ = true;
    error_ = DosError::None;
    length_ = 0;
    return DosError::None;
}

DosError TextWriter::Create(std::string_view path, Links links) {
    Close();
    return Begin(dos::Files().Create(path, handle_, links));
}

DosError TextWriter::Append(std::string_view path, Links links) {
    Close();
    if (Begin(dos::Files().Open(path, OpenMode::ReadWrite, handle_, links)) != DosError::None) return error_;
    // An end-of-text byte closing the file is written over, so the new lines are not hidden
    // behind it.
    uint32_t size = 0, position = 0;
    if ((error_ = dos::Files().Seek(handle_, 0, 2, size)) == DosError::None && size > 0) {
        uint8_t last = 0;
        uint16_t read = 0;
        if ((error_ = dos::Files().Seek(handle_, -1, 2, position)) == DosError::None &&
            (error_ = dos::Files().Read(handle_, &last, 1, read)) == DosError::None && read == 1 && last == 0x1A) {
            error_ = dos::Files().Seek(handle_, -1, 2, position);
            over_end_mark_ = true;
        }
    }
    uint32_t at = 0;
    if (error_ == DosError::None) error_ = dos::Files().Seek(handle_, 0, 1, at);
    start_ = at;
    if (error_ != DosError::None) {
        dos::Files().Close(handle_);
        open_ = false;
    }
    return error_;
}

DosError TextWriter::Flush() {
    if (!open_) return error_ == DosError::None ? DosError::InvalidHandle : error_;
    if (error_ == DosError::None && length_ > 0) {
        uint16_t written = 0;
        error_ = dos::Files().Write(handle_, buffer_, length_, written);
        if (error_ == DosError::None && written != length_) error_ = DosError::AccessDenied;  // the disk is full
    }
    length_ = 0;
    return error_;
}

DosError TextWriter::Write(std::string_view text) {
    while (!text.empty() && open_ && error_ == DosError::None) {
        const size_t n = std::min(text.size(), sizeof buffer_ - length_);
        std::copy_n(text.data(), n, buffer_ + length_);
        length_ = static_cast<uint16_t>(length_ + n);
        text.remove_prefix(n);
        if (length_ == sizeof buffer_) Flush();
    }
    return open_ ? error_ : (error_ == DosError::None ? DosError::InvalidHandle : error_);
}

DosError TextWriter::WriteLine(std::string_view line) {
    Write(line);
    return Write("\r\n");
}

DosError TextWriter::CloseWhole() {
    if (!open_) return error_;
    Flush();
    if (error_ != DosError::None && CurrentDosFiles()) {
        // Cut back (a write of no bytes ends the file there) and the end mark put back:
        // both only free room or take back the byte just freed.
        uint32_t position = 0;
        uint16_t written = 0;
        if (dos::Files().Seek(handle_, static_cast<int32_t>(start_), 0, position) == DosError::None &&
            dos::Files().Write(handle_, nullptr, 0, written) == DosError::None && over_end_mark_) {
            const char end_mark = 0x1A;
            dos::Files().Write(handle_, &end_mark, 1, written);
        }
    }
    return Close();
}

DosError TextWriter::Close() {
    if (!open_) return error_;
    Flush();
    // A writer that outlives its DOS has no handle left to give back.
    if (CurrentDosFiles()) {
        const DosError closed = dos::Files().Close(handle_);
        if (error_ == DosError::None) error_ = closed;
    }
    open_ = false;
    return error_;
}

}  // namespace kobri::platform::dos
