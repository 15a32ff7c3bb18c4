// mkm: compiles a tune from its MML text (see standin/tunes/mml.h) to a .M file.
//
//   mkm SOURCE OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "standin/tunes/mml.h"

// Returns 2 for wrong usage, 1 when reading, compiling or writing fails, and 0 on success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkm SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mkm: %s: cannot be read\n", argv[1]);
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> image;
    std::string error;
    // Compiles before the output is opened, because opening truncates it: a source with errors
    // leaves an existing output file untouched.
    if (!kobri::standin::CompileMml(source, image, error)) {
        std::fprintf(stderr, "mkm: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // A failed open shows up here too, since writing to such a stream leaves it failed.
    if (!out) {
        std::fprintf(stderr, "mkm: %s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
