// MS-DOS's file system on host files: path resolution through listings, the listing
// cache, searches, handles, and the run-time free functions of dos.h.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/console.h"
#include "platform/cp932.h"
#include "platform/dos_names.h"
#include "platform/fatal.h"
#include "platform/pc98_system.h"
#include "platform/sjis.h"

namespace kobri::platform::dos {

namespace {

// The instance the free functions at the end work on. It is not owned here: SetCurrentDosFiles
// sets it, and the destructor clears it when it points at the dying object, so a later call finds
// null, not a dead object.
DosFiles* g_files = nullptr;

// One slot holds one directory as seen under one drive root. When all 64 are in use, the slot used
// longest ago is overwritten.
constexpr size_t CacheSlots = 64;
// Counts the five standard handles too, so files get 5 to 39 and 35 can be open at once.
constexpr size_t MaxHandles = 40;
constexpr uint16_t FirstFileHandle = 5;  // 0-4: standard input, output, error, aux, printer
// A listing taken this soon after its directory last changed is not trusted: the host's
// file times are coarse, and a change inside the same tick would go unseen.
constexpr int64_t RacyWindowNs = 50'000'000;
// Room for "X:\" in front of a directory text of 255 bytes.
constexpr size_t MaxDirectoryText = 252;

// One 64-bit count lets file times be compared and subtracted directly. The seconds are widened
// before the multiplication, which would overflow 32 bits.
int64_t Ns(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return Ns(t);
}

// Packs local time into DOS's two words: hours, minutes and two-second units in one, years since
// 1980, month and day in the other. 2024-03-15 14:30:59 gives time 14<<11 | 30<<5 | 29 = 29661 and
// date 44<<9 | 3<<5 | 15 = 22639; the odd second is lost.
void DosTime(time_t when, uint16_t& time, uint16_t& date) {
    tm local{};
    localtime_r(&when, &local);
    if (local.tm_year < 80) {
        time = 0;
        date = (1 << 5) | 1;  // 1980-01-01, DOS's first day
        return;
    }
    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

// Splits a DOS path on "\" and "/", minding Shift-JIS trail bytes.
std::vector<std::string> SplitDosPath(std::string_view path) {
    // Starts with one empty part so the first byte has somewhere to go. Leading and doubled
    // separators leave empty parts, which Normalise skips: "\A\\B" gives "", "A", "", "B".
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < path.size(); ++i) {
        const auto b = static_cast<uint8_t>(path[i]);
        // A trail byte can have the value of "\": the character 95h 5Ch must stay whole and not
        // end the part. A lead byte at the very end has no partner and is kept as a plain byte.
        if (IsLeadByte(b) && i + 1 < path.size()) {
            parts.back().push_back(path[i]);
            parts.back().push_back(path[++i]);
        } else if (b == '\\' || b == '/') {
            parts.emplace_back();
        } else {
            parts.back().push_back(path[i]);
        }
    }
    return parts;
}

// The root already ends in "/", so it must not get a second one.
std::string JoinHost(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Compares whole components, so "/home/ab" is not inside "/home/a". It looks at the text alone;
// links must be resolved beforehand where they matter.
bool Inside(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// A path that cannot be resolved comes back as given, so a result is no proof that the path
// exists.
std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer)) return buffer;
    return path;
}

// Lexical normalisation of an absolute host path: no ".", "..", empty components.
bool NormaliseHostPath(std::string_view path, std::vector<std::string>& parts) {
    // A relative path is refused before parts is touched.
    if (path.empty() || path[0] != '/') return false;
    parts.clear();
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            // ".." at the root stays at the root, as on the host; Normalise refuses it for DOS
            // paths instead. "/a/./b/../c" leaves "a" and "c".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        i = j + 1;
    }
    return true;
}

}  // namespace

struct DosFiles::CacheSlot {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    int64_t listed_ns = 0;
    std::string root;  // listings under different drive roots differ in their links
    bool is_root = false;
    uint64_t last_use = 0;
    std::shared_ptr<Listing> listing;
};

namespace {
bool IsHostDirectory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

// Builds the drive table, then takes the host's working directory as the DOS one when a drive
// reaches it. Otherwise the program starts in the root of the lowest drive letter.
DosFiles::DosFiles(std::vector<DriveMapping> drives, std::string_view host_cwd) {
    for (const DriveMapping& d : drives) {
        // The first usable mapping of a letter wins. One that was dropped for a missing directory
        // does not block a later one with the same letter.
        if (std::any_of(drives_.begin(), drives_.end(), [&](const Drive& e) { return e.letter == d.letter; })) continue;
        // A drive onto a missing directory or onto a file is no drive at all.
        const std::string root = RealPath(d.host_root);
        if (!IsHostDirectory(root)) continue;
        drives_.push_back({d.letter, root, {}});
    }
    // The order by letter makes front() the lowest drive, which is the starting drive below.
    std::sort(drives_.begin(), drives_.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
    // -1 marks a free entry. Entries 0 to 4 keep it for good, since OpenHost begins at
    // FirstFileHandle.
    handles_.assign(MaxHandles, -1);
    if (drives_.empty()) return;
    current_drive_ = static_cast<uint8_t>(drives_.front().letter - 'A');
    Text<255> dos;
    bool too_long = false;
    // The working directory is resolved first because the drive roots are resolved too, and Inside
    // compares text. The DOS path is then parsed back to get the drive number and the components
    // that cwd holds.
    if (!host_cwd.empty() && HostPathToDos(RealPath(std::string(host_cwd)), dos, &too_long)) {
        Resolved r;
        if (Normalise(dos.view(), r) == DosError::None) {
            current_drive_ = r.drive;
            for (Drive& d : drives_)
                if (d.letter - 'A' == r.drive) d.cwd = r.components;
        } else {
            too_long = true;
        }
    }
    if (too_long)
        start_up_notice_ = "the current directory is too deep for DOS (its DOS path would pass 255 bytes): "
                           "starting at " + std::string(1, drives_.front().letter) + ":\\";
}

// Files the program left open are closed with the object.
DosFiles::~DosFiles() {
    for (int fd : handles_)
        if (fd >= 0) ::close(fd);
    if (g_files == this) g_files = nullptr;
}

// Takes a zero-based drive, 0 for A. The pointer leads into drives_, so it does not outlive a
// change of the table such as AddDriveFor makes.
const DosFiles::Drive* DosFiles::DriveAt(uint8_t drive) const {
    for (const Drive& d : drives_)
        if (d.letter - 'A' == drive) return &d;
    return nullptr;
}

// Turns a DOS path into a drive and uppercase components by text alone, without asking the host
// whether anything exists. With \WORK current on C, "c:sub\..\a.txt" gives drive 2 and the
// components WORK and A.TXT.
DosError DosFiles::Normalise(std::string_view path, Resolved& out) const {
    out = {};
    out.drive = current_drive_;
    if (path.size() >= 2 && path[1] == ':') {
        char letter = path[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') return DosError::InvalidDrive;
        out.drive = static_cast<uint8_t>(letter - 'A');
        path.remove_prefix(2);
    }
    const Drive* drive = DriveAt(out.drive);
    if (!drive) return DosError::InvalidDrive;
    const bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
    std::vector<std::string> components;
    // A relative path starts from the current directory of the drive it names, which need not be
    // the current drive.
    if (!absolute)
        for (const auto& c : drive->cwd) components.push_back(c.str());
    for (const std::string& part : SplitDosPath(path)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (components.empty()) return DosError::PathNotFound;  // never above the root
            components.pop_back();
            continue;
        }
        // Twelve bytes are eight, a dot and three. Names in a listing are Text<12>, so a longer
        // part could match none of them.
        if (part.size() > 12) return DosError::PathNotFound;
        components.push_back(UpperDos(part));
    }
    for (const auto& c : components) out.components.emplace_back(c);
    return DosError::None;
}

std::shared_ptr<Listing> DosFiles::ListHostDirectory(const std::string& host_dir, bool is_root) {
    struct stat st {};
    if (::stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    const Drive* owner = nullptr;
    for (const Drive& d : drives_)
        if (Inside(host_dir, d.host_root) && (!owner || d.host_root.size() > owner->host_root.size())) owner = &d;
    const std::string root = owner ? owner->host_root : std::string("/");

    const uint64_t use_clock = ++use_clock_;
    const int64_t mtime = Ns(st.st_mtim), ctime = Ns(st.st_ctim);
    for (auto& slot : cache_) {
        if (slot->device == st.st_dev && slot->inode == st.st_ino && slot->root == root && slot->is_root == is_root) {
            if (slot->mtime_ns == mtime && slot->ctime_ns == ctime &&
                slot->listed_ns - mtime > RacyWindowNs) {
                slot->last_use = use_clock;
                return slot->listing;
            }
        }
    }

    const int64_t listed = NowNs();
    DIR* dir = ::opendir(host_dir.c_str());
    if (!dir) return nullptr;
    ++directory_reads_;
    const int dfd = ::dirfd(dir);
    // The names one after another in one buffer, an entry a few bytes beside it: a large
    // directory costs no allocation and no move per entry before its entries are made once,
    // in their order.
    struct Found {
        uint32_t at = 0;
        uint32_t size = 0;
        uint8_t attribute = 0;
        bool symlink = false;
    };
    std::string names;
    std::vector<Found> found;
    names.reserve(16384);
    found.reserve(1024);
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        Found entry;
        // The directory's own type field spares a host call per entry; links and file
        // systems that give no type are looked at.
        bool is_directory = e->d_type == DT_DIR;
        if (e->d_type != DT_DIR && e->d_type != DT_REG) {
            struct stat es {};
            if (::fstatat(dfd, e->d_name, &es, 0) != 0) continue;  // a dangling link, a race
            if (!S_ISREG(es.st_mode) && !S_ISDIR(es.st_mode)) continue;
            is_directory = S_ISDIR(es.st_mode);
            struct stat ls {};
            entry.symlink = ::fstatat(dfd, e->d_name, &ls, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(ls.st_mode);
            if (entry.symlink && !Inside(RealPath(JoinHost(host_dir, std::string(name))), root)) continue;
        }
        entry.at = static_cast<uint32_t>(names.size());
        entry.size = static_cast<uint32_t>(name.size());
        names.append(name);
        entry.attribute = is_directory ? AttrDirectory : AttrArchive;
        if (name[0] == '.') entry.attribute |= AttrHidden;
        found.push_back(entry);
    }
    ::closedir(dir);
    const auto host_name = [&](size_t i) { return std::string_view(names).substr(found[i].at, found[i].size); };

    // Each name's key: a plain name whole, an alias all but its hash. Plain names that
    // clash (case) take aliases, all but the one already in its DOS form.
    std::vector<DosNameDraft> drafts(found.size());
    for (size_t i = 0; i < found.size(); ++i) drafts[i] = DraftDosName(host_name(i));
    // The key's twelve bytes as two numbers (no key holds a zero byte): one comparison of
    // numbers orders most pairs.
    struct Ordered {
        uint64_t high = 0;
        uint32_t low = 0;
        uint32_t index = 0;
        bool operator==(const Ordered& o) const { return high == o.high && low == o.low; }
    };
    std::vector<Ordered> order(found.size());
    auto sort_by_key = [&] {
        for (uint32_t i = 0; i < order.size(); ++i) {
            std::array<uint8_t, 12> bytes = {};
            std::copy_n(drafts[i].key.data(), drafts[i].key.size(), bytes.begin());
            Ordered o{0, 0, i};
            for (size_t b = 0; b < 8; ++b) o.high = o.high << 8 | bytes[b];
            for (size_t b = 8; b < 12; ++b) o.low = o.low << 8 | bytes[b];
            order[i] = o;
        }
        std::sort(order.begin(), order.end(), [&](const Ordered& a, const Ordered& b) {
            if (a.high != b.high) return a.high < b.high;
            if (a.low != b.low) return a.low < b.low;
            return drafts[a.index].name.view() < drafts[b.index].name.view();
        });
    };
    sort_by_key();
    bool clashed = false;
    for (size_t start = 0; start < order.size();) {
        size_t end = start + 1;
        while (end < order.size() && order[end] == order[start]) ++end;
        for (size_t k = start; k < end;) {  // plain names sort by name within the key
            size_t same = k + 1;
            if (!drafts[order[k].index].plain) {
                k = same;
                continue;
            }
            while (same < end && drafts[order[same].index].plain &&
                   drafts[order[same].index].name.view() == drafts[order[k].index].name.view())
                ++same;
            if (same - k > 1) {
                size_t keeper = order.size();
                for (size_t j = k; j < same; ++j)
                    if (drafts[order[j].index].exact) keeper = j;
                for (size_t j = k; j < same; ++j)
                    if (j != keeper) drafts[order[j].index] = AliasDraft(host_name(order[j].index));
                clashed = true;
            }
            k = same;
        }
        start = end;
    }
    if (clashed) sort_by_key();

    auto listing = std::make_shared<Listing>();
    listing->id = next_listing_id_++;
    listing->host_dir = host_dir;
    listing->entries.reserve(found.size() + 2);
    if (!is_root) {
        listing->entries.push_back({Text<12>("."), NameFieldsOf("."), ".", AttrDirectory, false});
        listing->entries.push_back({Text<12>(".."), NameFieldsOf(".."), "..", AttrDirectory, false});
    }
    for (DirEntry& e : listing->entries) e.key_end = static_cast<uint32_t>(&e - listing->entries.data()) + 1;
    for (DirEntry& e : listing->entries) e.key_begin = e.key_end - 1;
    const uint32_t first = static_cast<uint32_t>(listing->entries.size());
    for (const Ordered& o : order) {
        const Found& f = found[o.index];
        const DosNameDraft& d = drafts[o.index];
        DirEntry& e = listing->entries.emplace_back();
        e.named = d.plain;
        e.name = d.plain ? d.name : d.key;
        e.fields = d.fields;
        e.host_name = host_name(o.index);
        e.attribute = f.attribute;
        e.symlink = f.symlink;
    }
    for (uint32_t start = first; start < listing->entries.size();) {
        uint32_t end = start + 1;
        while (end < listing->entries.size() && order[end - first] == order[start - first]) ++end;
        for (uint32_t k = start; k < end; ++k) {
            listing->entries[k].key_begin = start;
            listing->entries[k].key_end = end;
        }
        start = end;
    }

    CacheSlot* slot = nullptr;
    for (auto& s : cache_)
        if (s->device == st.st_dev && s->inode == st.st_ino && s->root == root && s->is_root == is_root) slot = s.get();
    if (!slot) {
        if (cache_.size() < CacheSlots) {
            cache_.push_back(std::make_unique<CacheSlot>());
            slot = cache_.back().get();
        } else {
            slot = std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) {
                       return a->last_use < b->last_use;
                   })->get();
        }
    }
    *slot = CacheSlot{st.st_dev, st.st_ino, mtime, ctime, listed, root, is_root, use_clock, listing};
    return listing;
}

const DirEntry& Listing::Named(size_t i) {
    DirEntry& at = entries[i];
    if (at.named) return at;
    const uint32_t begin = at.key_begin, end = at.key_end;
    // The names that stand under this key are taken; the aliases are made beside them.
    std::unordered_set<std::string> taken;
    std::vector<uint32_t> aliased;
    std::vector<std::string_view> host_names;
    for (uint32_t k = begin; k < end; ++k) {
        if (entries[k].named) {
            taken.insert(entries[k].name.str());
        } else {
            aliased.push_back(k);
            host_names.push_back(entries[k].host_name);
        }
    }
    // Of names whose aliases clash, the one made first keeps its alias: its birth time
    // where the file system keeps one, else the time its inode last changed.
    const std::vector<Text<12>> aliases = AssignAliases(host_names, taken, [&](size_t k) -> int64_t {
        struct statx sx {};
        if (::statx(AT_FDCWD, JoinHost(host_dir, std::string(host_names[k])).c_str(), AT_SYMLINK_NOFOLLOW,
                    STATX_BTIME | STATX_CTIME, &sx) != 0)
            return INT64_MAX;
        const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
        return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
    });
    aliases_made += aliases.size();
    for (size_t k = 0; k < aliased.size(); ++k) {
        DirEntry& e = entries[aliased[k]];
        e.name = aliases[k];
        e.fields = NameFieldsOf(e.name.view());
        e.named = true;
    }
    std::sort(entries.begin() + begin, entries.begin() + end,
              [](const DirEntry& a, const DirEntry& b) { return a.name.view() < b.name.view(); });
    return entries[i];
}

const DirEntry* Listing::FindHost(std::string_view host_name) {
    for (size_t k = 0; k < entries.size(); ++k) {
        if (entries[k].host_name != host_name) continue;
        const uint32_t begin = entries[k].key_begin, end = entries[k].key_end;
        Named(k);  // the key's entries may move among themselves
        for (uint32_t j = begin; j < end; ++j)
            if (entries[j].host_name == host_name) return &entries[j];
    }
    return nullptr;
}

const DirEntry* Listing::Find(std::string_view name) {
    if (name == "." || name == "..") {
        for (const DirEntry& e : entries)
            if (e.host_name == name) return &e;
        return nullptr;
    }
    const std::string_view key = DosNameKey(name);
    size_t first = 0;
    while (first < entries.size() && (entries[first].host_name == "." || entries[first].host_name == "..")) ++first;
    // The key's entries: the first of them holds the key, or its first alias, which
    // starts with it; each entry knows where its key's run ends.
    auto key_of = [&](size_t i) { return DosNameKey(entries[i].name.view()); };
    size_t low = first, high = entries.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        const size_t head = entries[mid].key_begin;
        if (key_of(head) < key) low = entries[mid].key_end;
        else high = head;
    }
    if (low >= entries.size() || key_of(low) != key) return nullptr;
    Named(low);
    for (size_t k = entries[low].key_begin; k < entries[low].key_end; ++k)
        if (entries[k].name.view() == name) return &entries[k];
    return nullptr;
}

// Called after this class changes a directory, since the host's coarse times might not show the
// change. It marks the directory's slots under every root; the next ListHostDirectory call reads
// afresh.
void DosFiles::Forget(const std::string& host_dir) {
    struct stat st {};
    if (::stat(host_dir.c_str(), &st) != 0) return;
    for (auto& slot : cache_)
        if (slot->device == st.st_dev && slot->inode == st.st_ino) slot->listed_ns = 0;
}

DosError DosFiles::WalkDirectories(const Resolved& r, size_t count, std::string& host) {
    const Drive* drive = DriveAt(r.drive);
    if (!drive) return DosError::InvalidDrive;
    host = drive->host_root;
    struct stat st {};
    if (count == 0 && (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return DosError::PathNotFound;
    for (size_t i = 0; i < count; ++i) {
        auto listing = ListHostDirectory(host, i == 0);
        if (!listing) return DosError::PathNotFound;
        const DirEntry* hit = listing->Find(r.components[i].view());
        if (hit && (hit->host_name == "." || hit->host_name == "..")) hit = nullptr;
        if (!hit || !(hit->attribute & AttrDirectory)) return DosError::PathNotFound;
        host = JoinHost(host, hit->host_name);
    }
    return DosError::None;
}

DosError DosFiles::FindEntry(const Resolved& r, std::string& parent_host, DirEntry& entry) {
    if (r.components.empty()) return DosError::FileNotFound;  // the root itself
    if (DosError e = WalkDirectories(r, r.components.size() - 1, parent_host); e != DosError::None) return e;
    auto listing = ListHostDirectory(parent_host, r.components.size() == 1);
    if (!listing) return DosError::PathNotFound;
    const DirEntry* hit = listing->Find(r.components.back().view());
    if (!hit || hit->host_name == "." || hit->host_name == "..") return DosError::FileNotFound;
    entry = *hit;
    return DosError::None;
}

// --- searches -----------------------------------------------------------------------------

DosError DosFiles::FindFirst(std::string_view pattern, uint8_t attributes, FindData& data) {
    // Cuts after the last separator: "B:\DATA\*.VOL" becomes "B:\DATA\" and "*.VOL". "B:*.VOL" has
    // no separator and is cut after the colon below, so it searches the current directory of B.
    const size_t cut = shift_jis::AfterLast(pattern, "\\/");
    std::string_view dir_part = pattern.substr(0, cut);
    std::string_view name_part = pattern.substr(cut);
    if (cut == 0 && pattern.size() >= 2 && pattern[1] == ':') {
        dir_part = pattern.substr(0, 2);
        name_part = pattern.substr(2);
    }
    if (name_part.empty()) return DosError::NoMoreFiles;  // nothing is named by nothing
    Resolved r;
    if (DosError e = Normalise(dir_part, r); e != DosError::None) return e == DosError::InvalidDrive ? e : DosError::PathNotFound;
    std::string host;
    if (WalkDirectories(r, r.components.size(), host) != DosError::None) return DosError::PathNotFound;
    auto listing = ListHostDirectory(host, r.components.empty());
    if (!listing) return DosError::PathNotFound;
    // Keeps the listing alive for FindNext, which finds it by number. Eight are held: after eight
    // further FindFirst calls an unfinished search has lost its listing and ends with NoMoreFiles.
    recent_.push_back(listing);
    if (recent_.size() > 8) recent_.erase(recent_.begin());
    data = {};
    data.listing = listing->id;
    data.next = 0;
    data.search_attribute = attributes;
    data.pattern = Text<12>(UpperDos(name_part));
    const DosError e = FindNext(data);
    // A first search that matches nothing is reported as FileNotFound; NoMoreFiles is for the
    // searches that follow.
    return e == DosError::NoMoreFiles ? DosError::FileNotFound : e;
}

DosError DosFiles::FindNext(FindData& data) {
    std::shared_ptr<Listing> listing;
    for (const auto& l : recent_)
        if (l->id == data.listing) listing = l;
    if (!listing) return DosError::NoMoreFiles;
    constexpr uint8_t Special = AttrHidden | AttrSystem | AttrDirectory;
    const NameFields pattern = PatternFields(data.pattern.view());
    // An alias not yet made is known but for its hash: the key's fields and the extension's.
    auto may_match = [&](const DirEntry& c) {
        if ((c.attribute & Special & ~data.search_attribute) != 0) return false;
        for (size_t k = 0; k < 11; ++k) {
            if (k < 8 && k >= c.name.size()) continue;
            if (pattern[k] != '?' && pattern[k] != c.fields[k]) return false;
        }
        return true;
    };
    while (data.next < listing->entries.size()) {
        // A search enters a key at its first entry: its aliases are made there when one of
        // them may match, or the key is passed over whole.
        if (const DirEntry& head = listing->entries[data.next]; !head.named) {
            bool any = false;
            for (uint32_t k = head.key_begin; k < head.key_end && !any; ++k) any = may_match(listing->entries[k]);
            if (!any) {
                data.next = head.key_end;
                continue;
            }
            listing->Named(data.next);
        }
        const DirEntry& e = listing->entries[data.next++];
        if ((e.attribute & Special & ~data.search_attribute) != 0) continue;
        if (!FieldsMatch(pattern, e.fields)) continue;
        data.attribute = e.attribute;
        data.time = 0;
        data.date = 0;
        data.size = 0;
        data.name = e.name;
        return DosError::None;
    }
    return DosError::NoMoreFiles;
}

// Looks at the file a link leads to, not at the link.
bool DosFiles::ReadDetails(const std::string& host, EntryDetails& details) {
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return false;
    details.attribute = S_ISDIR(st.st_mode) ? AttrDirectory : AttrArchive;
    // Read-only reflects the owner's write permission, not whether this process could write.
    if (!(st.st_mode & S_IWUSR)) details.attribute |= AttrReadOnly;
    // DOS has 32 bits for a size, so a larger file shows as FFFFFFFFh. Directories show 0.
    details.size = S_ISDIR(st.st_mode) ? 0 : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    DosTime(st.st_mtime, details.time, details.date);
    return true;
}

// Completes the entry that the last FindFirst or FindNext returned, at next - 1. A file that has
// gone since the listing was made gives FileNotFound.
DosError DosFiles::FindDetails(FindData& data) {
    for (const auto& l : recent_) {
        if (l->id != data.listing || data.next == 0 || data.next > l->entries.size()) continue;
        const DirEntry& e = l->entries[data.next - 1];
        EntryDetails details;
        const std::string host = e.host_name == "." ? l->host_dir
                                 : e.host_name == ".." ? l->host_dir + "/.."
                                                       : JoinHost(l->host_dir, e.host_name);
        if (!ReadDetails(host, details)) return DosError::FileNotFound;
        // Just the read-only bit comes from the fresh look; hidden and directory stay as listed.
        data.attribute = static_cast<uint8_t>(e.attribute | (details.attribute & AttrReadOnly));
        data.size = details.size;
        data.time = details.time;
        data.date = details.date;
        return DosError::None;
    }
    return DosError::NoMoreFiles;
}

// --- drives and directories -------------------------------------------------------------------

uint8_t DosFiles::SelectDisk(uint8_t drive) {
    if (DriveAt(drive)) current_drive_ = drive;
    uint8_t last = 5;  // LASTDRIVE=E at least, as DOS reports
    for (const Drive& d : drives_) last = std::max<uint8_t>(last, static_cast<uint8_t>(d.letter - 'A' + 1));
    return last;
}

// Gives a host directory a drive when none reaches it, and returns the letter. 0 means none was
// added: a drive reaches it already, it is no directory, or all letters are taken.
char DosFiles::AddDriveFor(const std::string& host_dir) {
    Text<255> dos;
    if (host_dir.empty() || HostPathToDos(host_dir, dos)) return 0;
    const std::string root = RealPath(host_dir);
    if (!IsHostDirectory(root)) return 0;
    // Letters are tried from Z down, so the low ones are used last.
    for (char letter = 'Z'; letter >= 'A'; --letter) {
        if (std::any_of(drives_.begin(), drives_.end(), [&](const Drive& d) { return d.letter == letter; })) continue;
        drives_.push_back({letter, root, {}});
        // Restores the order by letter. The current drive is kept as a number, not an index, so
        // sorting does not move it.
        std::sort(drives_.begin(), drives_.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
        return letter;
    }
    return 0;
}

// Here 0 is the current drive and 1 is A, unlike SelectDisk, where 0 is A.
bool DosFiles::DriveExists(uint8_t drive) const {
    return DriveAt(drive == 0 ? current_drive_ : static_cast<uint8_t>(drive - 1)) != nullptr;
}

// Numbers drives as DriveExists does. The text has neither drive letter nor leading backslash:
// WORK and DATA give "WORK\DATA", and the root gives an empty text.
DosError DosFiles::GetCurrentDirectory(uint8_t drive, Text<255>& path) const {
    path.Clear();
    const Drive* d = DriveAt(drive == 0 ? current_drive_ : static_cast<uint8_t>(drive - 1));
    if (!d) return DosError::InvalidDrive;
    for (size_t i = 0; i < d->cwd.size(); ++i) {
        if (i) path.PushBack('\\');
        path.Append(d->cwd[i].view());
    }
    return DosError::None;
}

// Sets the directory of the drive the path names and leaves the current drive alone. Nothing
// changes unless all checks pass.
DosError DosFiles::ChangeDirectory(std::string_view path) {
    Resolved r;
    if (DosError e = Normalise(path, r); e != DosError::None) return e == DosError::InvalidDrive ? e : DosError::PathNotFound;
    std::string host;
    if (WalkDirectories(r, r.components.size(), host) != DosError::None) return DosError::PathNotFound;
    size_t length = 0;
    for (const auto& c : r.components) length += c.size() + 1;
    // The sum counts one separator more than the joined text has, so the limit of 253 allows 252
    // bytes, or 255 with "X:\" in front.
    if (length > MaxDirectoryText + 1) return DosError::PathNotFound;
    for (Drive& d : drives_)
        if (d.letter - 'A' == r.drive) d.cwd = r.components;
    return DosError::None;
}

// --- files ------------------------------------------------------------------------------------

DosError DosFiles::OpenHost(const std::string& host, int flags, uint16_t& handle, mode_t mode) {
    // Never block on a FIFO or a device: open without waiting, then insist on a file.
    const int fd = ::open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    // Only a missing file is told apart; every other failure to open becomes AccessDenied.
    if (fd < 0) return errno == ENOENT ? DosError::FileNotFound : DosError::AccessDenied;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return DosError::AccessDenied;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The DOS handle is the index of the lowest free entry, not the host's descriptor. With the
    // table full the descriptor is closed again.
    for (size_t h = FirstFileHandle; h < handles_.size(); ++h) {
        if (handles_[h] < 0) {
            handles_[h] = fd;
            handle = static_cast<uint16_t>(h);
            return DosError::None;
        }
    }
    ::close(fd);
    return DosError::TooManyOpenFiles;
}

DosError DosFiles::Open(std::string_view path, OpenMode mode, uint16_t& handle, Links links) {
    Resolved r;
    if (DosError e = Normalise(path, r); e != DosError::None) return e == DosError::InvalidDrive ? DosError::PathNotFound : e;
    std::string parent;
    DirEntry entry;
    if (DosError e = FindEntry(r, parent, entry); e != DosError::None) return e;
    if (entry.attribute & AttrDirectory) return DosError::AccessDenied;
    if (links == Links::Refuse && entry.symlink) return DosError::AccessDenied;
    int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
    if (links == Links::Refuse) flags |= O_NOFOLLOW;  // a link put there since the listing
    return OpenHost(JoinHost(parent, entry.host_name), flags, handle);
}

DosError DosFiles::Create(std::string_view path, uint16_t& handle, Links links) {
    Resolved r;
    if (DosError e = Normalise(path, r); e != DosError::None) return e == DosError::InvalidDrive ? DosError::PathNotFound : e;
    std::string parent;
    DirEntry entry;
    const DosError found = FindEntry(r, parent, entry);
    if (found == DosError::None) {
        EntryDetails details;
        if (entry.attribute & AttrDirectory) return DosError::AccessDenied;
        if (links == Links::Refuse && entry.symlink) return DosError::AccessDenied;
        if (ReadDetails(JoinHost(parent, entry.host_name), details) && (details.attribute & AttrReadOnly))
            return DosError::AccessDenied;
        const DosError e = OpenHost(JoinHost(parent, entry.host_name),
                                    O_RDWR | O_TRUNC | (links == Links::Refuse ? O_NOFOLLOW : 0), handle);
        Forget(parent);
        return e;
    }
    if (found != DosError::FileNotFound || r.components.empty()) return DosError::PathNotFound;
    std::string host_name;
    if (!IsPlainDosName(r.components.back().view()) || !SjisToUtf8Exact(r.components.back().view(), host_name))
        return DosError::AccessDenied;
    const DosError e = OpenHost(JoinHost(parent, host_name), O_RDWR | O_CREAT | O_EXCL, handle);
    Forget(parent);
    return e;
}

DosError DosFiles::Read(uint16_t handle, void* buffer, uint16_t bytes, uint16_t& read) {
    // Standard input is the console's line input.
    if (handle == 0 && HasCurrentSystem()) {
        read = CurrentSystem().console().ReadInput(static_cast<char*>(buffer), bytes);
        return DosError::None;
    }
    read = 0;
    if (handle >= handles_.size() || handles_[handle] < 0) return DosError::InvalidHandle;
    ssize_t n;
    do n = ::read(handles_[handle], buffer, bytes);
    while (n < 0 && errno == EINTR);
    if (n < 0) return DosError::AccessDenied;
    read = static_cast<uint16_t>(n);
    return DosError::None;
}

DosError DosFiles::Write(uint16_t handle, const void* buffer, uint16_t bytes, uint16_t& written) {
    // Standard output and standard error are the console of the system the program runs on.
    if ((handle == 1 || handle == 2) && HasCurrentSystem()) {
        WriteStandardOutput(std::string_view(static_cast<const char*>(buffer), bytes));
        written = bytes;
        return DosError::None;
    }
    written = 0;
    if (handle == 1 || handle == 2) {
        const std::string_view text(static_cast<const char*>(buffer), bytes);
        std::string utf8;
        if (!SjisToUtf8Exact(text, utf8)) utf8.assign(text);
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        std::fflush(stdout);
        written = bytes;
        return DosError::None;
    }
    if (handle >= handles_.size() || handles_[handle] < 0) return DosError::InvalidHandle;
    if (bytes == 0) {
        const off_t at = ::lseek(handles_[handle], 0, SEEK_CUR);
        return at >= 0 && ::ftruncate(handles_[handle], at) == 0 ? DosError::None : DosError::AccessDenied;
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (written < bytes) {
        const ssize_t n = ::write(handles_[handle], p + written, bytes - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return written ? DosError::None : DosError::AccessDenied;  // a full disk writes short
        written = static_cast<uint16_t>(written + n);
    }
    return DosError::None;
}

// whence is 0 for the start, 1 for the current position and 2 for the end. A move to before the
// start is refused by the host and gives InvalidFunction.
DosError DosFiles::Seek(uint16_t handle, int32_t offset, int whence, uint32_t& position) {
    position = 0;
    if (handle >= handles_.size() || handles_[handle] < 0) return DosError::InvalidHandle;
    if (whence < 0 || whence > 2) return DosError::InvalidFunction;
    const int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(handles_[handle], offset, how);
    if (at < 0) return DosError::InvalidFunction;
    position = static_cast<uint32_t>(at);
    return DosError::None;
}

DosError DosFiles::Close(uint16_t handle) {
    // Handles 0 to 4 have no descriptor here and cannot be closed.
    if (handle < FirstFileHandle || handle >= handles_.size() || handles_[handle] < 0) return DosError::InvalidHandle;
    ::close(handles_[handle]);
    handles_[handle] = -1;
    return DosError::None;
}

DosError DosFiles::Erase(std::string_view path) {
    Resolved r;
    if (DosError e = Normalise(path, r); e != DosError::None) return e == DosError::InvalidDrive ? DosError::PathNotFound : e;
    std::string parent;
    DirEntry entry;
    if (DosError e = FindEntry(r, parent, entry); e != DosError::None) return e;
    if (entry.attribute & AttrDirectory) return DosError::FileNotFound;  // DOS erases files only
    EntryDetails details;
    // The host asks for write permission on the directory, not on the file, when removing a name,
    // so DOS's read-only rule has to be applied here.
    if (ReadDetails(JoinHost(parent, entry.host_name), details) && (details.attribute & AttrReadOnly))
        return DosError::AccessDenied;
    const int rc = ::unlink(JoinHost(parent, entry.host_name).c_str());
    Forget(parent);
    if (rc != 0) return errno == ENOENT ? DosError::FileNotFound : DosError::AccessDenied;
    return DosError::None;
}

// Works for files and directories within one drive, and does not replace an existing target.
DosError DosFiles::Rename(std::string_view from, std::string_view to) {
    Resolved a, b;
    if (DosError e = Normalise(from, a); e != DosError::None) return e == DosError::InvalidDrive ? DosError::PathNotFound : e;
    if (DosError e = Normalise(to, b); e != DosError::None) return e == DosError::InvalidDrive ? DosError::PathNotFound : e;
    if (a.drive != b.drive) return DosError::NotSameDevice;
    std::string from_parent, to_parent;
    DirEntry entry, existing;
    if (DosError e = FindEntry(a, from_parent, entry); e != DosError::None) return e;
    const DosError target = FindEntry(b, to_parent, existing);
    // This includes a new name that differs only in case: "a.txt" to "A.TXT" finds the same entry
    // as its own target.
    if (target == DosError::None) return DosError::AccessDenied;
    if (target != DosError::FileNotFound || b.components.empty()) return DosError::PathNotFound;
    std::string host_name;
    if (!IsPlainDosName(b.components.back().view()) || !SjisToUtf8Exact(b.components.back().view(), host_name))
        return DosError::AccessDenied;
    const std::string source = JoinHost(from_parent, entry.host_name);
    const std::string destination = JoinHost(to_parent, host_name);
    // The host itself refuses an existing target, which covers a file that appeared after the
    // lookup and names the listing leaves out.
    const int rc = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE);
    Forget(from_parent);
    Forget(to_parent);
    if (rc != 0) return errno == EEXIST ? DosError::AccessDenied : errno == ENOENT ? DosError::FileNotFound : DosError::AccessDenied;
    return DosError::None;
}

// Finds where a new entry would go without creating it. AccessDenied stands both for a name
// already taken and for one that cannot be made; parent and host_name are usable only on None.
DosError DosFiles::NewEntryHost(std::string_view path, std::string& parent, std::string& host_name) {
    Resolved r;
    if (DosError e = Normalise(path, r); e != DosError::None) return e == DosError::InvalidDrive ? DosError::PathNotFound : e;
    DirEntry entry;
    const DosError found = FindEntry(r, parent, entry);
    if (found == DosError::None) return DosError::AccessDenied;  // the name is taken
    if (found != DosError::FileNotFound || r.components.empty()) return DosError::PathNotFound;
    if (!IsPlainDosName(r.components.back().view()) || !SjisToUtf8Exact(r.components.back().view(), host_name))
        return DosError::AccessDenied;
    return DosError::None;
}

// Unlike Create, this fails with AccessDenied when the file exists, and leaves its contents alone.
DosError DosFiles::CreateNew(std::string_view path, uint16_t& handle) {
    std::string parent, host_name;
    if (DosError e = NewEntryHost(path, parent, host_name); e != DosError::None) return e;
    // O_EXCL refuses whatever stands there, a link to elsewhere included.
    const DosError e = OpenHost(JoinHost(parent, host_name), O_RDWR | O_CREAT | O_EXCL, handle);
    Forget(parent);
    return e;
}

DosError DosFiles::CreateTemporary(std::string_view directory, Text<255>& path, uint16_t& handle) {
    // The names are tried from a counter mixed with the process and the time, so two
    // programs writing into one directory rarely meet; a name that exists is passed over.
    static uint32_t counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint32_t seed = static_cast<uint32_t>(::getpid()) * 2654435761u ^ static_cast<uint32_t>(now.tv_nsec);
    for (int attempt = 0; attempt < 256; ++attempt) {
        // Twenty bits are five hex digits, so "TMP" and the number fill the eight characters:
        // 00A3Fh gives TMP00A3F.VOL. The counter moves on with each attempt, so a retry gets
        // another number.
        const uint32_t n = (seed + ++counter * 40503u) & 0xFFFFF;
        char name[16];
        std::snprintf(name, sizeof name, "TMP%05X.VOL", static_cast<unsigned>(n));
        std::string candidate(directory);
        // An empty directory or a bare "B:" gets no backslash, so the file lands in the current
        // directory, not in the root.
        if (!candidate.empty() && candidate.back() != '\\' && candidate.back() != ':') candidate += '\\';
        candidate += name;
        if (candidate.size() > 255) return DosError::PathNotFound;
        std::string parent, host_name;
        const DosError free = NewEntryHost(candidate, parent, host_name);
        // A taken name is worth another number; the other errors concern the directory and would
        // come again.
        if (free == DosError::AccessDenied) continue;
        if (free != DosError::None) return free;
        // Until ReplaceFile gives it its final permissions, just the owner can read or write the
        // file.
        const DosError e = OpenHost(JoinHost(parent, host_name), O_RDWR | O_CREAT | O_EXCL, handle, 0600);
        Forget(parent);
        if (e == DosError::AccessDenied && errno == EEXIST) continue;
        if (e != DosError::None) return e;
        path = Text<255>(candidate);
        return DosError::None;
    }
    return DosError::AccessDenied;
}

// Waits until the file's data is on the disk. ReplaceFile syncs the directory but not the
// contents, so this belongs before it.
DosError DosFiles::Commit(uint16_t handle) {
    if (handle >= handles_.size() || handles_[handle] < 0) return DosError::InvalidHandle;
    return ::fsync(handles_[handle]) == 0 ? DosError::None : DosError::AccessDenied;
}

namespace {
// The permissions a new file gets: 0666 less the process's umask (read without changing it).
mode_t NewFileMode() {
    // Used when the status file or its line cannot be read, giving 0644. A line with 0027 gives
    // 0640.
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(status);
    }
    return 0666 & ~mask;
}
}  // namespace

DosError DosFiles::ReplaceFile(std::string_view from, std::string_view to) {
    Resolved a, b;
    if (DosError e = Normalise(from, a); e != DosError::None) return e == DosError::InvalidDrive ? DosError::PathNotFound : e;
    if (DosError e = Normalise(to, b); e != DosError::None) return e == DosError::InvalidDrive ? DosError::PathNotFound : e;
    if (a.drive != b.drive) return DosError::NotSameDevice;
    std::string from_parent, to_parent;
    DirEntry entry, existing;
    if (DosError e = FindEntry(a, from_parent, entry); e != DosError::None) return e;
    if (entry.attribute & AttrDirectory) return DosError::AccessDenied;
    const std::string source = JoinHost(from_parent, entry.host_name);
    std::string destination;
    mode_t mode = 0;
    const DosError target = FindEntry(b, to_parent, existing);
    if (target == DosError::None) {
        // A link is never replaced by a file: the file it names would keep its old text.
        if ((existing.attribute & AttrDirectory) || existing.symlink) return DosError::AccessDenied;
        destination = JoinHost(to_parent, existing.host_name);
        struct stat st {};
        if (::lstat(destination.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return DosError::AccessDenied;
        if (!(st.st_mode & S_IWUSR)) return DosError::AccessDenied;  // DOS's read-only bit
        mode = st.st_mode & 07777;
    } else {
        std::string host_name;
        if (target != DosError::FileNotFound || b.components.empty()) return DosError::PathNotFound;
        if (!IsPlainDosName(b.components.back().view()) || !SjisToUtf8Exact(b.components.back().view(), host_name))
            return DosError::AccessDenied;
        destination = JoinHost(to_parent, host_name);
        mode = NewFileMode();
    }
    if (::chmod(source.c_str(), mode) != 0) return DosError::AccessDenied;
    // Onto a new name only where nothing stands: a link the listing does not show (out of
    // the drive, or pointing nowhere) is refused, not replaced.
    const int rc = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(),
                               target == DosError::None ? 0 : RENAME_NOREPLACE);
    Forget(from_parent);
    Forget(to_parent);
    if (rc != 0) return errno == ENOENT ? DosError::FileNotFound : DosError::AccessDenied;
    if (const int dir = ::open(to_parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return DosError::None;
}

// Judges the open file, not a path, so the answer holds for the very file the handle reads. For a
// process of user 1000, a file of user 1001 is ForeignOwner, an own file of mode 0664 is
// WritableByOthers and one of mode 0644 is Trusted; files of root count like own ones.
DosError DosFiles::CheckTrust(uint16_t handle, FileTrust& trust) const {
    trust = FileTrust::ForeignOwner;
    if (handle >= handles_.size() || handles_[handle] < 0) return DosError::InvalidHandle;
    struct stat st {};
    if (::fstat(handles_[handle], &st) != 0) return DosError::AccessDenied;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) trust = FileTrust::ForeignOwner;
    else if (st.st_mode & (S_IWGRP | S_IWOTH)) trust = FileTrust::WritableByOthers;
    else trust = FileTrust::Trusted;
    return DosError::None;
}

DosError DosFiles::CheckDirectoryTrust(std::string_view directory, FileTrust& trust) {
    trust = FileTrust::ForeignOwner;
    std::string host;
    std::string_view dir = directory;
    // "A:\MUSIC\" names the directory MUSIC; "A:\" and "A:" the root.
    if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/') && !(dir.size() == 3 && dir[1] == ':'))
        dir.remove_suffix(1);
    if (!DosPathToHost(dir, host)) return DosError::PathNotFound;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DosError::PathNotFound;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) trust = FileTrust::ForeignOwner;
    else if (st.st_mode & (S_IWGRP | S_IWOTH)) trust = FileTrust::WritableByOthers;
    else trust = FileTrust::Trusted;
    return DosError::None;
}

DosError DosFiles::FinalPath(std::string_view path, Text<255>& final_path) {
    final_path = Text<255>(path);
    Resolved r;
    if (DosError e = Normalise(path, r); e != DosError::None) return e == DosError::InvalidDrive ? DosError::PathNotFound : e;
    std::string parent;
    DirEntry entry;
    const DosError found = FindEntry(r, parent, entry);
    if (found == DosError::FileNotFound) return DosError::None;  // a file still to be made
    if (found != DosError::None) return found;
    if (!entry.symlink) return DosError::None;
    // The listing keeps only links that stay within their drive, so the target has a DOS path.
    char target[PATH_MAX];
    if (!::realpath(JoinHost(parent, entry.host_name).c_str(), target) || !HostPathToDos(target, final_path))
        return DosError::AccessDenied;
    return DosError::None;
}

DosError DosFiles::CopyDestination(std::string_view source, std::string_view to, std::string& host_path,
                                   bool& exists) {
    exists = false;
    Resolved a, b;
    if (DosError e = Normalise(source, a); e != DosError::None) return e == DosError::InvalidDrive ? DosError::PathNotFound : e;
    if (DosError e = Normalise(to, b); e != DosError::None) return e == DosError::InvalidDrive ? DosError::PathNotFound : e;
    if (b.components.empty()) return DosError::PathNotFound;
    if (DeviceOf(b.components.back().view()) != Device::None) return DosError::AccessDenied;
    std::string source_parent, to_parent;
    DirEntry from, entry;
    if (DosError e = FindEntry(a, source_parent, from); e != DosError::None) return e;
    std::string sjis;
    const bool aliased = !Utf8ToSjis(from.host_name, sjis) || UpperDos(sjis) != from.name.view();
    if (aliased && b.components.back() == from.name) {
        // Named by the source's alias: the copy is the source's host name there.
        if (DosError e = WalkDirectories(b, b.components.size() - 1, to_parent); e != DosError::None) return e;
        auto listing = ListHostDirectory(to_parent, b.components.size() == 1);
        if (!listing) return DosError::PathNotFound;
        bool found = false;
        if (const DirEntry* e = listing->FindHost(from.host_name)) {
            entry = *e;
            found = true;
        }
        if (!found) {
            host_path = JoinHost(to_parent, from.host_name);
            return DosError::None;
        }
    } else {
        const DosError found = FindEntry(b, to_parent, entry);
        if (found == DosError::FileNotFound) {
            std::string host_name;
            if (!IsPlainDosName(b.components.back().view()) || !SjisToUtf8Exact(b.components.back().view(), host_name))
                return DosError::AccessDenied;
            host_path = JoinHost(to_parent, host_name);
            return DosError::None;
        }
        if (found != DosError::None) return found;
    }
    if (entry.attribute & AttrDirectory) return DosError::AccessDenied;
    host_path = JoinHost(to_parent, entry.host_name);
    if (entry.symlink) {
        // Within its drive (the listing keeps no other): the copy goes into the file it names.
        char target[PATH_MAX];
        if (!::realpath(host_path.c_str(), target)) return DosError::AccessDenied;
        host_path = target;
    }
    EntryDetails details;
    if (!ReadDetails(host_path, details) || (details.attribute & AttrReadOnly)) return DosError::AccessDenied;
    exists = true;
    return DosError::None;
}

DosError DosFiles::OpenDescriptor(std::string_view path, int flags, int& fd) {
    fd = -1;
    Resolved r;
    if (DosError e = Normalise(path, r); e != DosError::None) return e == DosError::InvalidDrive ? DosError::PathNotFound : e;
    if (r.components.empty()) return DosError::AccessDenied;
    if (DeviceOf(r.components.back().view()) != Device::None) return DosError::AccessDenied;
    std::string parent, host;
    DirEntry entry;
    const DosError found = FindEntry(r, parent, entry);
    flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (found == DosError::None) {
        if (entry.attribute & AttrDirectory) return DosError::AccessDenied;
        host = JoinHost(parent, entry.host_name);
        if (entry.symlink) {
            char target[PATH_MAX];
            if (!::realpath(host.c_str(), target)) return DosError::AccessDenied;
            host = target;
        }
        // The file the listing saw, never a link put in its place since.
        fd = ::open(host.c_str(), (flags & ~O_CREAT) | O_NOFOLLOW);
    } else {
        if (found != DosError::FileNotFound || !(flags & O_CREAT)) return found;
        std::string host_name;
        if (!IsPlainDosName(r.components.back().view()) || !SjisToUtf8Exact(r.components.back().view(), host_name))
            return DosError::AccessDenied;
        // A new name: whatever stands there unlisted (a dangling link, a link out of the
        // drive) makes it fail.
        fd = ::open(JoinHost(parent, host_name).c_str(), flags | O_EXCL | O_NOFOLLOW, 0666);
        Forget(parent);
    }
    if (fd < 0) return errno == ENOENT ? DosError::FileNotFound : DosError::AccessDenied;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fd = -1;
        return DosError::AccessDenied;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return DosError::None;
}

// --- host paths -------------------------------------------------------------------------------

bool DosFiles::HostPathToDos(std::string_view host_path, Text<255>& dos_path, bool* too_long) {
    if (too_long) *too_long = false;
    std::vector<std::string> parts;
    if (!NormaliseHostPath(host_path, parts)) return false;
    std::string normal = "/";
    for (size_t i = 0; i < parts.size(); ++i) normal += (i ? "/" : "") + parts[i];
    const Drive* best = nullptr;
    for (const Drive& d : drives_)
        if (Inside(normal, d.host_root) && (!best || d.host_root.size() > best->host_root.size())) best = &d;
    if (!best) return false;
    std::vector<std::string> root_parts;
    NormaliseHostPath(best->host_root, root_parts);

    std::string out{best->letter, ':', '\\'};
    std::string host = best->host_root;
    for (size_t i = root_parts.size(); i < parts.size(); ++i) {
        auto listing = ListHostDirectory(host, i == root_parts.size());
        const DirEntry* hit = nullptr;
        if (listing) hit = listing->FindHost(parts[i]);
        const bool last = i + 1 == parts.size();
        Text<12> name;
        if (hit && (last || (hit->attribute & AttrDirectory))) name = hit->name;
        else if (last) name = CandidateDosName(parts[i]);  // a file still to be made
        else return false;
        if (i > root_parts.size()) out.push_back('\\');
        out += name.view();
        host = JoinHost(host, parts[i]);
    }
    if (out.size() > 255) {
        if (too_long) *too_long = true;
        return false;
    }
    dos_path = Text<255>(out);
    return true;
}

// An existing entry gives its real host name. A missing one in an existing directory gives the
// name Create would use, so the result need not exist.
bool DosFiles::DosPathToHost(std::string_view dos_path, std::string& host_path) {
    Resolved r;
    if (Normalise(dos_path, r) != DosError::None) return false;
    if (r.components.empty()) return WalkDirectories(r, 0, host_path) == DosError::None;
    std::string parent;
    DirEntry entry;
    const DosError e = FindEntry(r, parent, entry);
    if (e == DosError::None) {
        host_path = JoinHost(parent, entry.host_name);
        return true;
    }
    std::string name;
    if (e != DosError::FileNotFound || !IsPlainDosName(r.components.back().view()) ||
        !SjisToUtf8Exact(r.components.back().view(), name))
        return false;
    host_path = JoinHost(parent, name);
    return true;
}

// --- the current instance and the run-time free functions -----------------------------------

void SetCurrentDosFiles(DosFiles* files) { g_files = files; }
// May be null, which callers have to test.
DosFiles* CurrentDosFiles() { return g_files; }

DosFiles& Files() {
    if (!g_files) {
        Fatal("no DOS file system set up");
    }
    return *g_files;
}

// The local date, as in DosTime. The host counts years from 1900 and months from 0, hence the two
// additions.
Date GetDate() {
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
            static_cast<uint8_t>(local.tm_mday)};
}

}  // namespace kobri::platform::dos
