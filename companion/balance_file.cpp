// The volume-balance file: keys, entry lines, the streaming rewrite and the replacement
// of the file through a temporary.
//
// Decisions: a line is an entry only when the text before its first ";" is the key (the
// test "the line contains the key" would take a short name for part of another tune's
// line, and an empty key for every line); lines of any length are copied whole; a line
// that ends the file without CR LF gets one before an appended entry, and an appended
// entry goes before a closing 1Ah byte, so that it is neither joined to the last line nor
// hidden behind the end of the text.
#include "companion/balance_file.h"
#include "platform/dos_files.h"
#include "platform/sjis.h"

#include "config/configuration.h"
#include "platform/dos_names.h"

namespace kobri {

namespace {

using platform::dos::DosError;

constexpr char EndOfText = 0x1A;
constexpr uint16_t ChunkBytes = 4096;

bool WriteAll(uint16_t handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto piece = static_cast<uint16_t>(bytes.size() < ChunkBytes ? bytes.size() : ChunkBytes);
        uint16_t written = 0;
        if (platform::dos::Files().Write(handle, bytes.data(), piece, written) != DosError::None || written != piece)
            return false;
        bytes.remove_prefix(piece);
    }
    return true;
}

// Feeds the whole file through `rewrite`; `sink` takes the output piece by piece. A file
// that is not there reads as empty.
template <typename Sink>
DosError StreamBalanceFile(std::string_view path, BalanceRewrite& rewrite, Sink&& sink) {
    uint16_t in = 0;
    const DosError opened = platform::dos::Files().Open(path, platform::dos::OpenMode::Read, in);
    std::string out;
    if (opened == DosError::None) {
        char buffer[ChunkBytes];
        for (;;) {
            uint16_t read = 0;
            if (platform::dos::Files().Read(in, buffer, ChunkBytes, read) != DosError::None) {
                platform::dos::Files().Close(in);
                return DosError::AccessDenied;
            }
            if (read == 0) break;
            out.clear();
            rewrite.Feed(std::string_view(buffer, read), out);
            if (!sink(out)) {
                platform::dos::Files().Close(in);
                return DosError::AccessDenied;
            }
        }
        platform::dos::Files().Close(in);
    } else if (opened != DosError::FileNotFound) {
        return opened;
    }
    out.clear();
    rewrite.Finish(out);
    return sink(out) ? DosError::None : DosError::AccessDenied;
}

}  // namespace

Text<12> BalanceKey(std::string_view music_name) {
    Text<255> key(music_name.substr(0, music_name.find('.')));
    UpperCaseText(key);
    if (key == "BALANCE") return Text<12>("*");
    return Text<12>(key.view());
}

Text<255> BalanceEntry(std::string_view key, const std::array<uint8_t, 4>& volumes) {
    std::string line(key);
    for (uint8_t v : volumes) {
        line += ';';
        line += std::to_string(v);
    }
    line += ';';
    return Text<255>(line);
}

bool IsBalanceEntry(std::string_view line, std::string_view key) {
    if (key.empty()) return false;  // no tune: no line is its entry
    if (line.size() <= key.size() || line[key.size()] != ';') return false;
    return platform::dos::UpperDos(line.substr(0, key.size())) == key;
}

BalanceRewrite::BalanceRewrite(std::string_view key, std::string_view entry, bool append)
    : key_head_(std::string(key) + ";"), entry_line_(std::string(entry) + "\r\n"), append_(append) {}

void BalanceRewrite::EndHead(std::string& out) {
    in_head_ = false;
    // The head is upper-cased as a whole, so a double-byte character in it stays whole.
    if (head_.size() == key_head_.size() && IsBalanceEntry(head_, key_head_.substr(0, key_head_.size() - 1))) {
        found_ = true;
        skipping_ = true;
        out += entry_line_;
        last_ = '\n';
    } else {
        out += head_;
        if (!head_.empty()) last_ = head_.back();
    }
    head_.clear();
}

void BalanceRewrite::Feed(std::string_view bytes, std::string& out) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (ended_) {
            tail_ += bytes.substr(i);
            return;
        }
        if (c == EndOfText) {
            if (in_head_) EndHead(out);
            ended_ = true;
            tail_ += bytes.substr(i);
            return;
        }
        if (c == '\n') {
            if (in_head_) EndHead(out);
            if (!skipping_) {
                out += c;
                last_ = c;
            }
            skipping_ = false;
            in_head_ = true;
            continue;
        }
        if (in_head_) {
            head_ += c;
            if (head_.size() == key_head_.size()) EndHead(out);
            continue;
        }
        if (skipping_) continue;
        // The rest of an ordinary line, up to its LF, in one piece.
        size_t end = i;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != EndOfText) ++end;
        out.append(bytes.substr(i, end - i));
        last_ = bytes[end - 1];
        i = end - 1;
    }
}

void BalanceRewrite::Finish(std::string& out) {
    if (in_head_ && !head_.empty()) EndHead(out);
    if (append_ && !found_) {
        if (last_ != '\n') out += "\r\n";
        out += entry_line_;
        found_ = true;
    }
    out += tail_;
    tail_.clear();
}

bool BalanceFileHasEntry(std::string_view path, std::string_view key) {
    BalanceRewrite scan(key, "", false);
    StreamBalanceFile(path, scan, [](const std::string&) { return true; });
    return scan.found();
}

DosError WriteBalanceTemporary(std::string_view path, std::string_view key, std::string_view entry, bool append,
                               Text<255>& temporary) {
    uint16_t out = 0;
    const std::string_view directory = path.substr(0, platform::shift_jis::AfterLast(path, "\\:"));
    if (DosError e = platform::dos::Files().CreateTemporary(directory, temporary, out); e != DosError::None) return e;
    BalanceRewrite rewrite(key, entry, append);
    DosError e = StreamBalanceFile(path, rewrite, [out](const std::string& bytes) { return WriteAll(out, bytes); });
    if (e == DosError::None) e = platform::dos::Files().Commit(out);
    if (platform::dos::Files().Close(out) != DosError::None && e == DosError::None) e = DosError::AccessDenied;
    if (e != DosError::None) platform::dos::Files().Erase(temporary.view());
    return e;
}

DosError ReplaceBalanceFile(std::string_view temporary, std::string_view path) {
    const DosError e = platform::dos::Files().ReplaceFile(temporary, path);
    if (e != DosError::None) platform::dos::Files().Erase(temporary);
    return e;
}

DosError RewriteBalanceFile(std::string_view path, std::string_view key, std::string_view entry, bool append) {
    // Through a link: the file it names is rewritten (its temporary beside it), and the
    // link stays as it is.
    Text<255> file;
    if (DosError e = platform::dos::Files().FinalPath(path, file); e != DosError::None) return e;
    Text<255> temporary;
    if (DosError e = WriteBalanceTemporary(file.view(), key, entry, append, temporary); e != DosError::None) return e;
    return ReplaceBalanceFile(temporary.view(), file.view());
}

}  // namespace kobri
