// Stand-ins for other Parts' operations until they land (see pending.h).
#include "browser/private/pending.h"

#include <array>

#include "platform/address_map.h"
#include "platform/dos.h"
#include "platform/pc98.h"

namespace kobri::pending {

namespace {

using platform::Pc;
using platform::PeekWord;
using platform::PokeWord;

constexpr bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }
constexpr bool IsRightHalf(uint16_t cell) { return (cell >> 8) != 0 && (cell & 0x80) != 0; }

uint16_t Cell(int x, int y) { return PeekWord(address_map::TextCharSegment, static_cast<uint16_t>((y * 80 + x) * 2)); }
void SetCell(int x, int y, uint16_t code) { PokeWord(address_map::TextCharSegment, static_cast<uint16_t>((y * 80 + x) * 2), code); }
void SetAttr(int x, int y, uint16_t a) { PokeWord(address_map::TextAttrSegment, static_cast<uint16_t>((y * 80 + x) * 2), a); }

uint16_t ShiftJisToJis(uint8_t lead, uint8_t trail) {
    uint8_t row, column;
    if (trail >= 0x9F) {
        row = static_cast<uint8_t>(2 * lead + 0x20);
        column = static_cast<uint8_t>(trail - 0x7E);
    } else if (trail >= 0x80) {
        row = static_cast<uint8_t>(2 * lead + 0x1F);
        column = static_cast<uint8_t>(trail - 0x20);
    } else {
        row = static_cast<uint8_t>(2 * lead + 0x1F);
        column = static_cast<uint8_t>(trail - 0x1F);
    }
    return static_cast<uint16_t>(((row & 0x7F) << 8) | (column & 0x7F));
}

void PutCell(int x, int y, uint16_t attribute, uint16_t code) {
    if (x != 0 && IsRightHalf(Cell(x, y))) SetCell(x - 1, y, 0x0020);
    int width = 1;
    if (code < 0x100) {
        SetCell(x, y, code);
        SetAttr(x, y, attribute);
    } else {
        const uint8_t r = static_cast<uint8_t>((code >> 8) - 0x20), c = static_cast<uint8_t>(code & 0xFF);
        SetCell(x, y, static_cast<uint16_t>(c << 8 | r));
        SetAttr(x, y, attribute);
        if (r != 0x09 && r != 0x0A) {
            SetCell(x + 1, y, static_cast<uint16_t>(c << 8 | (r | 0x80)));
            SetAttr(x + 1, y, attribute);
            width = 2;
        }
    }
    if (IsRightHalf(Cell(x + width, y))) SetCell(x + width, y, 0x0020);
}

std::array<uint8_t, address_map::TextVramBytes> saved_screen = {};

}  // namespace

bool DetectPdr() {
    const FarPointer handler = Pc().GetVector(0x63);
    const uint32_t at = handler.Linear();
    return Pc().memory().ReadByte(at + 2) == 'P' && Pc().memory().ReadByte(at + 3) == 'D' &&
           Pc().memory().ReadByte(at + 4) == 'R';
}

bool GetEnvironment(std::string_view name, Text<255>& value) {
    for (const auto& [key, v] : environment) {
        if (key == name) {
            value = v;
            return true;
        }
    }
    value.Clear();
    return false;
}

void WriteStdout(std::string_view text) {
    uint16_t written = 0;
    platform::dos::Write(1, text.data(), static_cast<uint16_t>(text.size()), written);
}

uint16_t TextAttribute(uint8_t colour, uint8_t flags) {
    return static_cast<uint16_t>(0x0400 + ((colour * 32) | 0x01 | flags));
}

void PutText(uint8_t column, uint8_t row, uint8_t colour, uint8_t flags, std::string_view text) {
    const uint16_t attribute = TextAttribute(colour, flags);
    int offset = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (IsLead(b)) {
            if (i + 1 >= text.size()) return;
            const uint16_t jis = ShiftJisToJis(b, static_cast<uint8_t>(text[++i]));
            PutCell(column + offset, row, attribute, jis);
            const uint8_t r = static_cast<uint8_t>(jis >> 8);
            offset += (r == 0x29 || r == 0x2A) ? 1 : 2;
        } else {
            PutCell(column + offset, row, attribute, b);
            ++offset;
        }
    }
}

void ClearArea(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
    if (bottom < top) return;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x < right;) {
            if (IsRightHalf(Cell(x + 1, y))) {
                SetCell(x, y, 0x20), SetAttr(x, y, 0x04E1), SetCell(x + 1, y, 0x20), SetAttr(x + 1, y, 0x04E1);
                x += 2;
            } else {
                SetCell(x, y, 0x20), SetAttr(x, y, 0x04E1);
                ++x;
            }
        }
    }
}

void DrawBox(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    for (int x = left; x <= right; ++x) {
        const bool corner_l = x == left, corner_r = x == right;
        SetCell(x, top, corner_l ? 0x9C : corner_r ? 0x9D : 0x95), SetAttr(x, top, 0x04A1);
        SetCell(x, bottom, corner_l ? 0x9E : corner_r ? 0x9F : 0x95), SetAttr(x, bottom, 0x04A1);
    }
    for (int y = top + 1; y < bottom; ++y) {
        SetCell(left, y, 0x96), SetAttr(left, y, 0x04A1);
        for (int x = left + 1; x < right; ++x) SetCell(x, y, 0x20), SetAttr(x, y, 0x04E1);
        SetCell(right, y, 0x96), SetAttr(right, y, 0x04A1);
    }
}

void EmsMap(uint16_t handle, uint16_t logical_page, uint8_t physical_page) {
    RegisterBlock regs;
    regs.ax = static_cast<uint16_t>(0x4400 | physical_page);
    regs.bx = logical_page;
    regs.dx = handle;
    platform::Intr(0x67, regs);
}

uint16_t EmsFrameSegment() {
    RegisterBlock regs;
    regs.ax = 0x4100;
    regs.bx = address_map::EmsFrameSegment;
    platform::Intr(0x67, regs);
    return regs.bx;
}

void SaveScreen() { Pc().memory().Read(address_map::TextVramLinear, saved_screen.data(), address_map::TextVramBytes); }
void RestoreScreen() { Pc().memory().Write(address_map::TextVramLinear, saved_screen.data(), address_map::TextVramBytes); }

InputPoll PollInput() {
    Pc().Idle();
    if (input_source && !Pc().HostQuitRequested()) return input_source();
    return InputPoll{.key_available = true, .scan_code = 0x00};
}

void FlushInput() {}
void InstallMouse() {}
void RemoveMouse() {}

char ScanToChar(uint8_t scan_code) {
    // The letter keys of the PC-98 keyboard by scan code.
    constexpr std::string_view row1 = "QWERTYUIOP";  // 10h-19h
    constexpr std::string_view row2 = "ASDFGHJKL";   // 1Dh-25h
    constexpr std::string_view row3 = "ZXCVBNM";     // 29h-2Fh
    if (scan_code >= 0x10 && scan_code < 0x10 + row1.size()) return row1[scan_code - 0x10];
    if (scan_code >= 0x1D && scan_code < 0x1D + row2.size()) return row2[scan_code - 0x1D];
    if (scan_code >= 0x29 && scan_code < 0x29 + row3.size()) return row3[scan_code - 0x29];
    return 0;
}

}  // namespace kobri::pending
