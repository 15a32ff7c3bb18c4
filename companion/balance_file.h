// The volume-balance file: one line per tune, "KEY;FM;SSG;PCM;RHY;" (decimal values), in
// a DOS text file named by "PMDVOL" that other programs read and write too.
//
// A line is a tune's entry when the text before its first ";" is the tune's key (upper
// case compared); every other byte of the file is the user's and is copied unchanged.
// The file is never written in place: the new contents go to a temporary file of a unique
// name in the balance file's directory, which is put in the balance file's place in one
// step, so a crash or a full disk at any moment leaves the old file or the new one whole.
// A balance file named through a link is the file the link names: that one is rewritten,
// the link is kept.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/text.h"

namespace kobri {

// The key of a music file name: up to its first ".", upper case; "BALANCE" is "*".
Text<12> BalanceKey(std::string_view music_name);
// "KEY;FM;SSG;PCM;RHY;".
Text<255> BalanceEntry(std::string_view key, const std::array<uint8_t, 4>& volumes);
// Whether `line` (without its line end) is the entry of `key`.
bool IsBalanceEntry(std::string_view line, std::string_view key);

// The rewrite as a stream: bytes of the old file in, bytes of the new file out. Every
// entry line of the key becomes the new entry (with CR LF); with `append` the entry is
// added when the file held none, before a closing 1Ah byte and on a line of its own.
class BalanceRewrite {
public:
    BalanceRewrite(std::string_view key, std::string_view entry, bool append);
    void Feed(std::string_view bytes, std::string& out);
    void Finish(std::string& out);
    bool found() const { return found_; }

private:
    void EndHead(std::string& out);
    std::string key_head_;  // the key and its ";"
    std::string entry_line_;
    bool append_ = false;
    std::string head_;      // the start of the current line, while it may be an entry
    bool in_head_ = true;   // still deciding about the current line
    bool skipping_ = false; // the current line is an entry: its bytes are dropped
    bool ended_ = false;    // a 1Ah byte was seen: the rest is kept as it stands
    std::string tail_;      // from the 1Ah byte on
    char last_ = '\n';      // the last byte written before the tail
    bool found_ = false;
};

// Whether the file holds an entry of `key` (false for a missing file).
bool BalanceFileHasEntry(std::string_view path, std::string_view key);
// The new contents into a temporary file beside the balance file, on the disk; its name
// in `temporary`. Nothing is replaced yet: the balance file is as it was.
platform::dos::DosError WriteBalanceTemporary(std::string_view path, std::string_view key, std::string_view entry,
                                              bool append, Text<255>& temporary);
// The temporary in the balance file's place; on a failure the temporary is erased.
platform::dos::DosError ReplaceBalanceFile(std::string_view temporary, std::string_view path);
// Both steps.
platform::dos::DosError RewriteBalanceFile(std::string_view path, std::string_view key, std::string_view entry,
                                           bool append);

}  // namespace kobri
