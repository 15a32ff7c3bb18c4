#include "platform/host/glyph_reading.h"

#include <algorithm>
#include <vector>

namespace kobri::platform::host {

namespace {

constexpr int Size = 16;

bool Lit(const GlyphPattern& p, int x, int y) { return (p[2 * y + x / 8] & (0x80 >> (x % 8))) != 0; }

bool RowEmpty(const GlyphPattern& p, int y, int left = 0, int right = Size) {
    for (int x = left; x < right; ++x)
        if (Lit(p, x, y)) return false;
    return true;
}

// A letter of `width` x `height` pixels at (left, top), read against the four-by-eight
// letters scaled to its size: each pixel compared with the share of the letter's pixels
// under it, so a letter drawn shorter keeps its shape (a V is not an O). The closest
// letter within a quarter of the pixels counts.
char ReadLetter(const GlyphPattern& p, int left, int top, int width, int height) {
    char best = 0;
    double best_distance = width * height / 4.0;
    // Letters three pixels wide are the four-pixel ones without their third column.
    const int columns[2][4] = {{0, 1, 2, 3}, {0, 1, 3, 3}};
    for (char c = 'A'; c <= 'Z'; ++c) {
        const std::optional<std::array<uint8_t, 8>> rows = SmallLetterRows(c);
        if (!rows) continue;
        for (const auto& column_of : columns) {
            double d = 0;
            for (int y = 0; y < height; ++y) {
                const double from = 8.0 * y / height, to = 8.0 * (y + 1) / height;
                for (int x = 0; x < width; ++x) {
                    const int source_column = width == 4 ? x : column_of[x];
                    double lit = 0;
                    for (int r = static_cast<int>(from); r < 8 && r < to; ++r) {
                        const double overlap = std::min<double>(to, r + 1) - std::max<double>(from, r);
                        if (((*rows)[r] >> (3 - source_column)) & 1) lit += overlap;
                    }
                    const double share = lit / (to - from);
                    d += Lit(p, left + x, top + y) ? 1 - share : share;
                }
            }
            if (d < best_distance) {
                best_distance = d;
                best = c;
            }
        }
    }
    return best;
}

// The letters of rows top..bottom (inclusive) between columns left and right: runs of
// columns holding lit pixels, each read as a letter (0 for one that is not).
std::optional<GlyphLetters> ReadRow(const GlyphPattern& p, int top, int bottom, int left, int right) {
    GlyphLetters out;
    const int height = bottom - top + 1;
    int x = left;
    while (x < right) {
        auto column_lit = [&](int column) {
            for (int y = top; y <= bottom; ++y)
                if (Lit(p, column, y)) return true;
            return false;
        };
        if (!column_lit(x)) {
            ++x;
            continue;
        }
        int end = x;
        while (end < right && column_lit(end)) ++end;
        const int width = end - x;
        if (width < 3 || width > 4 || out.count == static_cast<int>(out.letters.size())) return std::nullopt;
        out.letters[out.count++] = ReadLetter(p, x, top, width, height);  // 0 when not read
        x = end;
    }
    if (out.count == 0) return std::nullopt;
    return out;
}

// The rows that hold lit pixels between top and bottom, as the first run of them.
bool FirstBand(const GlyphPattern& p, int top, int bottom, int left, int right, int& band_top, int& band_bottom) {
    band_top = top;
    while (band_top <= bottom && RowEmpty(p, band_top, left, right)) ++band_top;
    if (band_top > bottom) return false;
    band_bottom = band_top;
    while (band_bottom + 1 <= bottom && !RowEmpty(p, band_bottom + 1, left, right)) ++band_bottom;
    return true;
}

// The keyboard strip's rows: the band of the keys' tops and the black key's gap, then the
// band of the white keys alone.
constexpr int UpperTop = 1, UpperBottom = 10, LowerTop = 11, LowerBottom = 15;

// Braille dots, bit n - 1 for dot n: 3 and 7 down the left, 6 and 8 down the right, the
// four above them for the black key.
constexpr char32_t Braille = 0x2800;
constexpr unsigned FirstWhiteKeyDots = 0x44, SecondWhiteKeyDots = 0xA0, BlackKeyDots = 0x1B;

// The runs of consecutive lit columns of a row, as masks, left to right; at most `N`.
template <size_t N>
int ColumnRuns(uint8_t row, std::array<uint8_t, N>& runs) {
    int count = 0;
    for (int x = 0; x < 8;) {
        if (!(row & (0x80 >> x))) {
            ++x;
            continue;
        }
        uint8_t run = 0;
        while (x < 8 && (row & (0x80 >> x))) run = static_cast<uint8_t>(run | (0x80 >> x++));
        if (count == static_cast<int>(N)) return count + 1;
        runs[count++] = run;
    }
    return count;
}

}  // namespace

std::optional<char32_t> ReadKeyboardCell(const HalfPattern& h) {
    if (h[0] != 0) return std::nullopt;
    // A half-tone repeats every second row: the lower band throughout, the upper down to
    // row 9; its last row is the one two above less the black key's dots.
    for (int y = LowerTop + 2; y <= LowerBottom; ++y)
        if (h[y] != h[y - 2]) return std::nullopt;
    for (int y = UpperTop + 2; y < UpperBottom; ++y)
        if (h[y] != h[y - 2]) return std::nullopt;
    const uint8_t tops = h[UpperBottom], above = h[UpperBottom - 2];
    if ((tops & ~above) != 0) return std::nullopt;
    const auto black_dots = static_cast<uint8_t>(above & ~tops);
    // The two white keys, each solid or half-toned (its pixels lit in one row of two, the
    // other row's in the other), with their tops over them.
    const uint8_t even = h[LowerTop], odd = h[LowerTop + 1];
    std::array<uint8_t, 2> keys{};
    if (ColumnRuns(static_cast<uint8_t>(even | odd), keys) != 2) return std::nullopt;
    if ((tops & ~(keys[0] | keys[1])) != 0) return std::nullopt;
    unsigned dots = black_dots ? BlackKeyDots : 0;
    for (int k = 0; k < 2; ++k) {
        const uint8_t key = keys[k];
        const bool solid = (even & key) == key && (odd & key) == key;
        const bool half_toned = (even & odd & key) == 0 && (even & key) != 0 && (odd & key) != 0;
        if (!solid && !half_toned) return std::nullopt;
        if (solid) dots |= k == 0 ? FirstWhiteKeyDots : SecondWhiteKeyDots;
    }
    return Braille + dots;
}

std::optional<GlyphLetters> ReadLabel(const GlyphPattern& p) {
    int line = -1;
    for (int y = 0; y < Size; ++y) {
        bool full = true;
        for (int x = 0; x < Size && full; ++x) full = Lit(p, x, y);
        if (full) {
            line = y;
            break;
        }
    }
    if (line < 4) return std::nullopt;
    for (int y = line + 1; y < Size; ++y)
        if (!RowEmpty(p, y)) return std::nullopt;
    int top = 0, bottom = 0;
    if (!FirstBand(p, 0, line - 1, 0, Size, top, bottom)) return std::nullopt;
    for (int y = bottom + 1; y < line; ++y)
        if (!RowEmpty(p, y)) return std::nullopt;
    if (bottom - top + 1 < 5) return std::nullopt;
    return ReadRow(p, top, bottom, 0, Size);
}

std::optional<GlyphLetters> ReadButton(const GlyphPattern& p) {
    // The frame: the top and bottom rows across the middle, the side columns down it.
    for (int i = 2; i < Size - 2; ++i) {
        if (!Lit(p, i, 0) || !Lit(p, i, Size - 1) || !Lit(p, 0, i) || !Lit(p, Size - 1, i)) return std::nullopt;
    }
    int top = 0, bottom = 0;
    if (!FirstBand(p, 2, Size - 3, 1, Size - 1, top, bottom) || bottom - top + 1 < 4) return std::nullopt;
    return ReadRow(p, top, bottom, 1, Size - 1);
}

std::optional<char32_t> ReadCutOutTriangle(const HalfPattern& half) {
    // Unlit pixels that cannot reach the half's border through unlit pixels are the holes.
    std::array<std::array<bool, 8>, Size> outside{};
    std::vector<std::pair<int, int>> stack;
    auto lit = [&](int x, int y) { return (half[y] & (0x80 >> x)) != 0; };
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < 8; ++x)
            if ((x == 0 || x == 7 || y == 0 || y == Size - 1) && !lit(x, y)) stack.push_back({x, y});
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        if (x < 0 || x > 7 || y < 0 || y >= Size || outside[y][x] || lit(x, y)) continue;
        outside[y][x] = true;
        stack.push_back({x + 1, y});
        stack.push_back({x - 1, y});
        stack.push_back({x, y + 1});
        stack.push_back({x, y - 1});
    }
    // The hole's width row by row; a triangle narrows by a pixel on each side per row.
    std::vector<int> widths;
    int first_row = -1, last_row = -1;
    for (int y = 0; y < Size; ++y) {
        int left = -1, right = -1, count = 0;
        for (int x = 0; x < 8; ++x) {
            if (lit(x, y) || outside[y][x]) continue;
            if (left < 0) left = x;
            right = x;
            ++count;
        }
        if (count == 0) {
            if (first_row >= 0 && last_row < 0) last_row = y - 1;
            continue;
        }
        if (last_row >= 0 || count != right - left + 1) return std::nullopt;  // two holes, or a broken row
        if (first_row < 0) first_row = y;
        widths.push_back(count);
    }
    if (widths.size() < 3) return std::nullopt;
    bool widening = true, narrowing = true;
    for (size_t i = 1; i < widths.size(); ++i) {
        widening = widening && widths[i] == widths[i - 1] + 2;
        narrowing = narrowing && widths[i] == widths[i - 1] - 2;
    }
    if (widening) return U'\u25B4';   // ▴, the point at the top
    if (narrowing) return U'\u25BE';  // ▾
    return std::nullopt;
}

namespace {

// A hole of a face: an unlit region that cannot reach the cell's border, and its box.
struct Hole {
    std::vector<std::pair<int, int>> pixels;
    int left = Size, right = -1, top = Size, bottom = -1;
};

// The holes of a pattern, top to bottom (by first pixel found), 4-connected.
std::vector<Hole> HolesOf(const GlyphPattern& p) {
    std::array<std::array<int, Size>, Size> region{};  // 0 not yet seen, -1 outside or lit
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            if (Lit(p, x, y)) region[y][x] = -1;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            if ((x == 0 || x == Size - 1 || y == 0 || y == Size - 1) && region[y][x] == 0) stack.push_back({x, y});
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        if (x < 0 || x >= Size || y < 0 || y >= Size || region[y][x] != 0) continue;
        region[y][x] = -1;
        stack.insert(stack.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
    std::vector<Hole> holes;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            if (region[y][x] != 0) continue;
            Hole hole;
            const int number = static_cast<int>(holes.size()) + 1;
            stack.push_back({x, y});
            while (!stack.empty()) {
                const auto [hx, hy] = stack.back();
                stack.pop_back();
                if (hx < 0 || hx >= Size || hy < 0 || hy >= Size || region[hy][hx] != 0) continue;
                region[hy][hx] = number;
                hole.pixels.push_back({hx, hy});
                hole.left = std::min(hole.left, hx);
                hole.right = std::max(hole.right, hx);
                hole.top = std::min(hole.top, hy);
                hole.bottom = std::max(hole.bottom, hy);
                stack.insert(stack.end(), {{hx + 1, hy}, {hx - 1, hy}, {hx, hy + 1}, {hx, hy - 1}});
            }
            holes.push_back(std::move(hole));
        }
    }
    return holes;
}

bool Contains(const Hole& hole, int x, int y) {
    return std::find(hole.pixels.begin(), hole.pixels.end(), std::pair{x, y}) != hole.pixels.end();
}

// The disc: every row of lit pixels and holes one run centred on the cell's middle, the
// runs widening to the widest and then narrowing, over most of the cell.
bool IsDisc(const GlyphPattern& p, const std::vector<Hole>& holes) {
    auto filled = [&](int x, int y) {
        if (Lit(p, x, y)) return true;
        for (const Hole& h : holes)
            if (Contains(h, x, y)) return true;
        return false;
    };
    int top = -1, bottom = -1, widest = 0, previous = 0;
    bool narrowing = false;
    for (int y = 0; y < Size; ++y) {
        int left = -1, right = -1, count = 0;
        for (int x = 0; x < Size; ++x) {
            if (!filled(x, y)) continue;
            if (left < 0) left = x;
            right = x;
            ++count;
        }
        if (count == 0) {
            if (top >= 0 && bottom < 0) bottom = y - 1;
            continue;
        }
        if (bottom >= 0 || count != right - left + 1 || left + right != Size - 1) return false;
        if (top < 0) top = y;
        if (count < previous) narrowing = true;
        else if (count > previous && narrowing) return false;
        previous = count;
        widest = std::max(widest, count);
    }
    if (top < 0) return false;
    if (bottom < 0) bottom = Size - 1;
    return bottom - top + 1 >= 12 && widest >= 12;
}

enum class Gaze { Closed, Left, Ahead, Right };

// An eye: a socket (the hole's box) holding only the hole and its pupil, lit pixels in one
// column; a slit one row high with no pupil is a closed eye.
std::optional<Gaze> GazeOf(const GlyphPattern& p, const Hole& eye) {
    int pupil_column = -1;
    for (int y = eye.top; y <= eye.bottom; ++y) {
        for (int x = eye.left; x <= eye.right; ++x) {
            if (Contains(eye, x, y)) continue;
            if (!Lit(p, x, y) || (pupil_column >= 0 && pupil_column != x)) return std::nullopt;
            pupil_column = x;
        }
    }
    if (pupil_column < 0) return eye.top == eye.bottom ? std::optional{Gaze::Closed} : std::nullopt;
    if (eye.right - eye.left < 2) return std::nullopt;
    if (pupil_column == eye.left) return Gaze::Left;
    if (pupil_column == eye.right) return Gaze::Right;
    return Gaze::Ahead;
}

// Whether a hole is symmetric about the cell's middle.
bool Symmetric(const Hole& a) {
    for (const auto& [x, y] : a.pixels)
        if (!Contains(a, Size - 1 - x, y)) return false;
    return true;
}

// Whether two eyes' sockets are in mirrored places, the first on the left (their pupils
// may look the same way, so the holes themselves need not be mirror images).
bool MirroredSockets(const Hole& left, const Hole& right) {
    return left.right < Size / 2 && left.left + right.right == Size - 1 && left.right + right.left == Size - 1 &&
           left.top == right.top && left.bottom == right.bottom;
}

// Braille dots of a band (0-3 from the top) in a column (0 left, 1 right).
constexpr uint8_t Dot(int band, int column) {
    constexpr uint8_t Left[4] = {0x01, 0x02, 0x04, 0x40}, Right[4] = {0x08, 0x10, 0x20, 0x80};
    return column == 0 ? Left[band] : Right[band];
}

}  // namespace

std::optional<GlyphLook> ReadFace(const GlyphPattern& pattern) {
    std::vector<Hole> holes = HolesOf(pattern);
    if (holes.size() != 3 || !IsDisc(pattern, holes)) return std::nullopt;
    // The eyes: the two holes in mirrored places, left one first; the mouth the third.
    int mouth = -1;
    for (int m = 0; m < 3; ++m) {
        const Hole& a = holes[static_cast<size_t>((m + 1) % 3)];
        const Hole& b = holes[static_cast<size_t>((m + 2) % 3)];
        if (MirroredSockets(a, b) || MirroredSockets(b, a)) mouth = m;
    }
    if (mouth < 0 || !Symmetric(holes[static_cast<size_t>(mouth)])) return std::nullopt;
    const Hole& m = holes[static_cast<size_t>(mouth)];
    const Hole* eyes[2] = {&holes[static_cast<size_t>((mouth + 1) % 3)], &holes[static_cast<size_t>((mouth + 2) % 3)]};
    if (eyes[0]->left > eyes[1]->left) std::swap(eyes[0], eyes[1]);
    // Eyes above the bottom band, the mouth below them.
    if (eyes[0]->bottom >= 3 * 4 || m.top <= eyes[0]->bottom) return std::nullopt;

    int disc_left = Size, disc_right = -1;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            if (Lit(pattern, x, y)) {
                disc_left = std::min(disc_left, x);
                disc_right = std::max(disc_right, x);
            }
    const int mouth_width = m.right - m.left + 1;
    const bool closed_mouth = m.top == m.bottom;
    const bool wide_mouth = 3 * mouth_width > disc_right - disc_left + 1;

    std::array<uint8_t, 2> dots{};
    for (int half = 0; half < 2; ++half) {
        const std::optional<Gaze> gaze = GazeOf(pattern, *eyes[half]);
        if (!gaze) return std::nullopt;
        for (int y = eyes[half]->top; y <= eyes[half]->bottom; ++y) {
            if (*gaze == Gaze::Left || *gaze == Gaze::Ahead) dots[half] |= Dot(y / 4, 0);
            if (*gaze == Gaze::Right || *gaze == Gaze::Ahead) dots[half] |= Dot(y / 4, 1);
        }
        const int inner = half == 0 ? 1 : 0;
        dots[half] |= Dot(3, inner);
        if (closed_mouth || wide_mouth) dots[half] |= Dot(3, 1 - inner);
    }
    return GlyphLook{Braille + dots[0], Braille + dots[1]};
}

std::optional<GlyphLook> ReadWholeGlyph(const GlyphPattern& pattern) {
    if (std::optional<GlyphLetters> label = ReadLabel(pattern)) {
        const char first = label->letters[0], last = label->letters[label->count - 1];
        if ((label->count == 2 || label->count == 3) && first != 0 && last != 0)
            return GlyphLook{static_cast<char32_t>(first), static_cast<char32_t>(last)};
    }
    if (std::optional<GlyphLetters> button = ReadButton(pattern); button && button->letters[0] != 0)
        return GlyphLook{U'[', static_cast<char32_t>(button->letters[0])};
    HalfPattern left{}, right{};
    for (int y = 0; y < Size; ++y) {
        left[y] = pattern[2 * y];
        right[y] = pattern[2 * y + 1];
    }
    if (std::optional<char32_t> mark = ReadCutOutTriangle(left)) return GlyphLook{*mark, BestMatch(right)};
    if (std::optional<char32_t> mark = ReadCutOutTriangle(right)) return GlyphLook{BestMatch(left), *mark};
    return std::nullopt;
}

}  // namespace kobri::platform::host
