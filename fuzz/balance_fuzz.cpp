// The balance-file rewrite over any bytes as the old file: whatever the split of its
// input, the rewrite gives the same bytes; every line that is not the tune's entry comes
// out unchanged and in its order; the entry stands where the old entries stood (or once
// at the end of the text when it was added); the bytes from a 1Ah on are kept; and the
// file that the rewrite puts in place through its temporary holds exactly those bytes.
//
// The first input byte chooses the key and whether the entry is added; the second how the
// input is split.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "companion/balance_file.h"
#include "fuzz_world.h"

namespace {

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

std::string WithoutLineEnd(const std::string& line) {
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kobri::fuzz::World world;
    if (size < 2) return 0;
    static const char* const keys[] = {"SONG", "A", "*", "\x95\x5C", "S;NG"};
    const std::string key = keys[data[0] % 5];
    const bool append = data[0] & 0x80;
    const size_t step = 1 + data[1] % 97;
    const std::string old(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string entry = key + ";1;2;3;4;";

    std::string whole;
    {
        kobri::BalanceRewrite rewrite(key, entry, append);
        rewrite.Feed(old, whole);
        rewrite.Finish(whole);
    }
    std::string pieces;
    {
        kobri::BalanceRewrite rewrite(key, entry, append);
        for (size_t at = 0; at < old.size(); at += step) rewrite.Feed(std::string_view(old).substr(at, step), pieces);
        rewrite.Finish(pieces);
    }
    if (pieces != whole) std::abort();

    // The text and what follows its end.
    const size_t end = old.find('\x1A');
    const std::string text = old.substr(0, end), tail = end == std::string::npos ? "" : old.substr(end);
    if (whole.size() < tail.size() || whole.compare(whole.size() - tail.size(), tail.size(), tail) != 0) std::abort();
    const std::string new_text = whole.substr(0, whole.size() - tail.size());

    // Non-entry lines in order; entries only as the new entry line.
    const std::string entry_line = entry + "\r\n";
    std::vector<std::string> kept_old, kept_new;
    size_t old_entries = 0, new_entries = 0;
    for (const std::string& line : Lines(text)) {
        if (kobri::IsBalanceEntry(WithoutLineEnd(line), key)) ++old_entries;
        else kept_old.push_back(line);
    }
    for (const std::string& line : Lines(new_text)) {
        if (line == entry_line) ++new_entries;
        else kept_new.push_back(line);
    }
    if (old_entries == 0 && append) {
        // Added once, at the end of the text, after a line end given to an unended last line.
        if (new_entries != 1 || new_text.size() < entry_line.size() ||
            new_text.compare(new_text.size() - entry_line.size(), entry_line.size(), entry_line) != 0)
            std::abort();
        if (!kept_old.empty() && kept_old.back().back() != '\n') kept_old.back() += "\r\n";
    } else if (new_entries != old_entries) {
        std::abort();
    }
    if (kept_old != kept_new) std::abort();

    // Through the file system: the file put in place holds the same bytes, nothing is left.
    {
        std::ofstream out(world.root + "/PMD.VOL", std::ios::binary | std::ios::trunc);
        out << old;
    }
    if (kobri::RewriteBalanceFile("A:\\PMD.VOL", key, entry, append) != kobri::platform::dos::DosError::None)
        std::abort();
    std::ifstream in(world.root + "/PMD.VOL", std::ios::binary);
    const std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (on_disk != whole) std::abort();
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(world.root)) ++files;
    if (files != 1) std::abort();
    return 0;
}
