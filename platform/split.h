// Lists of pieces between separators ("A=/srv;C=/", "1;31;44", "B:\\SUB;A:\\"): every
// piece, empty ones included, so a list of n separators has n + 1 pieces and an empty
// text has one empty piece. What a piece means (and whether an empty one counts) is the
// caller's.
#pragma once

#include <string_view>

namespace kobri::platform {

template <typename Each>
void ForEachPiece(std::string_view text, char separator, Each&& each) {
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        each(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace kobri::platform
