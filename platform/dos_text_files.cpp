// DOS text files: the reader and the writer over the DOS file operations.
#include <algorithm>

#include "platform/dos.h"
#include "platform/dos_files.h"

namespace kobri::platform::dos {

TextReader::~TextReader() { Close(); }

DosError TextReader::Open(std::string_view path) {
    Close();
    const DosError e = dos::Open(path, OpenMode::Read, handle_);
    if (e != DosError::None) return e;
    open_ = true;
    ended_ = false;
    length_ = position_ = 0;
    return DosError::None;
}

bool TextReader::Fill() {
    if (!open_ || ended_) return false;
    if (position_ < length_) return true;
    uint16_t n = 0;
    if (dos::Read(handle_, buffer_, sizeof buffer_, n) != DosError::None || n == 0) {
        ended_ = true;
        return false;
    }
    length_ = n;
    position_ = 0;
    return true;
}

bool TextReader::AtEnd() {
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
    bool cr = false;  // a CR held back until we know whether LF follows
    while (Fill()) {
        const uint8_t b = buffer_[position_];
        if (b == 0x1A) {
            ended_ = true;
            break;
        }
        ++position_;
        if (b == '\n') return true;  // the CR before it, if any, is dropped
        if (cr) line.PushBack('\r');
        cr = b == '\r';
        if (!cr) line.PushBack(static_cast<char>(b));
    }
    return true;
}

void TextReader::Close() {
    // A reader that outlives its DOS (a program-wide record at exit) has no handle left
    // to give back.
    if (open_ && CurrentDosFiles()) dos::Close(handle_);
    open_ = false;
    ended_ = true;
}

// --- the writer ---------------------------------------------------------------------------------

TextWriter::~TextWriter() { Close(); }

DosError TextWriter::Begin(DosError opened) {
    if (opened != DosError::None) return error_ = opened;
    open_ = true;
    error_ = DosError::None;
    length_ = 0;
    return DosError::None;
}

DosError TextWriter::Create(std::string_view path) {
    Close();
    return Begin(dos::Create(path, handle_));
}

DosError TextWriter::Append(std::string_view path) {
    Close();
    if (Begin(dos::Open(path, OpenMode::ReadWrite, handle_)) != DosError::None) return error_;
    // An end-of-text byte closing the file is written over, so the new lines are not hidden
    // behind it.
    uint32_t size = 0, position = 0;
    if ((error_ = dos::Seek(handle_, 0, 2, size)) == DosError::None && size > 0) {
        uint8_t last = 0;
        uint16_t read = 0;
        if ((error_ = dos::Seek(handle_, -1, 2, position)) == DosError::None &&
            (error_ = dos::Read(handle_, &last, 1, read)) == DosError::None && read == 1 && last == 0x1A)
            error_ = dos::Seek(handle_, -1, 2, position);
    }
    if (error_ != DosError::None) {
        dos::Close(handle_);
        open_ = false;
    }
    return error_;
}

DosError TextWriter::Flush() {
    if (!open_) return error_ == DosError::None ? DosError::InvalidHandle : error_;
    if (error_ == DosError::None && length_ > 0) {
        uint16_t written = 0;
        error_ = dos::Write(handle_, buffer_, length_, written);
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

DosError TextWriter::Close() {
    if (!open_) return error_;
    Flush();
    // A writer that outlives its DOS has no handle left to give back.
    if (CurrentDosFiles()) {
        const DosError closed = dos::Close(handle_);
        if (error_ == DosError::None) error_ = closed;
    }
    open_ = false;
    return error_;
}

}  // namespace kobri::platform::dos
