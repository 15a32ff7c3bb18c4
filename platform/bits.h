// The one field accessor every register map reads through: `length` bits of `value` from
// bit `start`, of the value's own type, as the chips' data sheets number them.
#pragma once

namespace kobri::platform {

template <typename T>
constexpr T Bits(T value, int start, int length) {
    return static_cast<T>((value >> start) & ((1u << length) - 1));
}

template <typename T>
constexpr bool Bit(T value, int n) {
    return Bits(value, n, 1) != 0;
}

}  // namespace kobri::platform
