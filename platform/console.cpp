#include "platform/console.h"

#include "platform/pc98_system.h"

namespace kobri::platform {

namespace {

constexpr char Esc = 0x1B;
// A CSI longer than this is not one the console knows; it is dropped whole.
constexpr size_t MaxSequence = 32;

}  // namespace

void Console::Write(std::string_view bytes) {
    if (keep_raw_) raw_.append(bytes);
    out_.clear();
    size_t text_start = 0;
    auto flush_text = [&](size_t end) {
        if (end > text_start) converter_.Convert(bytes.substr(text_start, end - text_start), out_);
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        switch (state_) {
        case EscapeState::Text:
            if (c == Esc) {
                flush_text(i);
                converter_.Flush(out_);
                state_ = EscapeState::Escape;
            } else if ((static_cast<uint8_t>(c) < 0x20 || c == 0x7F) && c != '\r' && c != '\n' && c != '\t' &&
                       c != '\b') {
                // Other control bytes move nothing the host should see; a lead byte before
                // one has lost its character.
                flush_text(i);
                converter_.Flush(out_);
                text_start = i + 1;
                continue;
            } else {
                continue;
            }
            break;
        case EscapeState::Escape:
            if (c == '[') {
                sequence_.clear();
                state_ = EscapeState::Csi;
            } else {
                // ESC "0"/"1" hide/show nothing we draw here; ESC "2"/"3" likewise (the
                // full console gives them their kanji/graph meaning). All are taken.
                state_ = EscapeState::Text;
            }
            break;
        case EscapeState::Csi:
            if (c >= 0x40 && c <= 0x7E) {
                EndSequence(c);
                state_ = EscapeState::Text;
            } else if (sequence_.size() < MaxSequence) {
                sequence_.push_back(c);
            }
            break;
        }
        text_start = i + 1;
    }
    if (state_ == EscapeState::Text) flush_text(bytes.size());
    Emit(out_);
}

void Console::EndSequence(char final) {
    if (final == 'h' || final == 'l') {
        const bool set = final == 'h';
        if (sequence_ == ">1") function_key_row_shown_ = !set;
        else if (sequence_ == ">5") cursor_shown_ = !set;
        return;
    }
    if (final == 'J' && sequence_ == "2") {
        ++screen_clears_;
        return;
    }
    if (final == 'm') {
        // Colours and blink keep their numbers on the host; only digits and ";" pass.
        std::string host = "\x1b[";
        for (char c : sequence_) {
            if ((c >= '0' && c <= '9') || c == ';') host.push_back(c);
        }
        host.push_back('m');
        out_.append(host);
    }
    // Cursor positioning and the rest belong to the full console.
}

void Console::Emit(std::string_view utf8) {
    if (!utf8.empty() && sink_) sink_(utf8);
}

void WriteStandardOutput(std::string_view bytes) {
    if (HasCurrentSystem()) CurrentSystem().console().Write(bytes);
}

}  // namespace kobri::platform
