// A text of the program: a length-prefixed byte string (Shift-JIS) with a declared
// maximum. Assigning a longer value cuts it to the maximum, byte for byte, as the
// program's fixed-size strings do; conversion to UTF-8 happens only at the host boundary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kobri {

template <size_t Max>
class Text {
public:
    static constexpr size_t Capacity = Max;

    constexpr Text() = default;
    constexpr Text(std::string_view s) { Assign(s); }  // NOLINT: texts convert freely
    constexpr Text(const char* s) { Assign(std::string_view(s)); }

    constexpr void Assign(std::string_view s) {
        length_ = static_cast<uint8_t>(s.size() < Max ? s.size() : Max);
        for (size_t i = 0; i < length_; ++i) bytes_[i] = s[i];
    }
    constexpr Text& operator=(std::string_view s) {
        Assign(s);
        return *this;
    }
    // Appends what fits.
    constexpr void Append(std::string_view s) {
        for (char c : s) {
            if (length_ >= Max) break;
            bytes_[length_++] = c;
        }
    }
    constexpr void PushBack(char c) { Append(std::string_view(&c, 1)); }
    constexpr void Truncate(size_t n) {
        if (n < length_) length_ = static_cast<uint8_t>(n);
    }
    constexpr void Clear() { length_ = 0; }

    constexpr size_t size() const { return length_; }
    constexpr bool empty() const { return length_ == 0; }
    constexpr const char* data() const { return bytes_.data(); }
    constexpr char operator[](size_t i) const { return bytes_[i]; }
    constexpr char& operator[](size_t i) { return bytes_[i]; }
    constexpr std::string_view view() const { return {bytes_.data(), length_}; }
    std::string str() const { return std::string(view()); }
    constexpr operator std::string_view() const { return view(); }  // NOLINT

    template <size_t M>
    friend constexpr bool operator==(const Text& a, const Text<M>& b) {
        return a.view() == b.view();
    }
    friend constexpr bool operator==(const Text& a, std::string_view b) { return a.view() == b; }

private:
    static_assert(Max <= 255, "texts are length-prefixed by one byte");
    uint8_t length_ = 0;
    std::array<char, Max> bytes_ = {};
};

}  // namespace kobri
