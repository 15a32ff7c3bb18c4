// A real temporary host directory for a test, removed afterwards, with helpers to make
// files, directories and FIFOs in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kobri::testing {

class HostTree {
public:
    HostTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kobri-tree-XXXXXX").string();
        // mkdtemp fills in the six Xs inside `pattern` itself, so afterwards `pattern` is the new
        // directory's name.
        root_ = mkdtemp(pattern.data()) ? pattern : std::string();
        // mkdtemp creates with mode 0700; this also lets group and others list and enter the tree.
        chmod(root_.c_str(), 0755);
    }
    ~HostTree() {
        // Given an error code, remove_all reports a failed removal there instead of throwing out
        // of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // A copy's destructor would delete the directory while the other object still uses it.
    HostTree(const HostTree&) = delete;
    HostTree& operator=(const HostTree&) = delete;

    const std::string& root() const { return root_; }
    std::string Path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

    // Makes missing parents first: "a/b/c.txt" creates a and a/b. An existing file is overwritten.
    void File(std::string_view relative, std::string_view contents = "") const {
        std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
        std::ofstream(Path(relative), std::ios::binary) << contents;
    }
    void Dir(std::string_view relative) const { std::filesystem::create_directories(Path(relative)); }
    // Unlike File, makes no parents: the containing directory must exist.
    void Fifo(std::string_view relative) const { mkfifo(Path(relative).c_str(), 0644); }
    std::string Read(std::string_view relative) const {
        std::ifstream in(Path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(std::string_view relative) const { return std::filesystem::exists(Path(relative)); }

private:
    std::string root_;
};

}  // namespace kobri::testing
