#include "core/input.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/pc98.h"
#include "platform/screen_size.h"

namespace kobri {

namespace {

using platform::In;
using platform::Out;
using platform::Pc;
using platform::PeekByte;
using platform::PeekWord;
using platform::PokeByte;
using platform::PokeWord;
namespace md = mouse_data;

constexpr uint16_t MasterCommandPort = 0x00;
constexpr uint16_t MasterMaskPort = 0x02;
constexpr uint16_t SlaveCommandPort = 0x08;
constexpr uint16_t SlaveMaskPort = 0x0A;
constexpr uint16_t MousePortA = 0x7FD9;
constexpr uint16_t MousePortC = 0x7FDD;
constexpr uint16_t MouseModePort = 0x7FDF;
constexpr uint8_t EndOfInterrupt = 0x20;
constexpr uint8_t ReadInService = 0x0B;
constexpr uint16_t AttributeSegment = address_map::TextAttrSegment;

uint8_t Data(uint16_t at) { return PeekByte(md::Segment, at); }
void SetData(uint16_t at, uint8_t v) { PokeByte(md::Segment, at, v); }
int16_t DataWord(uint16_t at) { return static_cast<int16_t>(PeekWord(md::Segment, at)); }
void SetDataWord(uint16_t at, int v) { PokeWord(md::Segment, at, static_cast<uint16_t>(v)); }

// The handshake bytes.
uint8_t Acquire(uint16_t at) {
    const uint8_t v = Data(at);
    std::atomic_thread_fence(std::memory_order_acquire);
    return v;
}
void Release(uint16_t at, uint8_t v) {
    std::atomic_thread_fence(std::memory_order_release);
    SetData(at, v);
}

// Every wait of the program passes through the idle point and ends on a host quit.
template <typename Done>
void WaitUntil(Done done) {
    while (!done() && !Pc().HostQuitRequested()) platform::Idle();
}

// The handler runs under the interrupt lock from entry to exit, so taking the lock waits
// for a running handler to end; nothing else can keep busy set.
void WaitForHandlerIdle() {
    while (Acquire(md::Busy) != 0 && !Pc().HostQuitRequested()) {
        platform::InterruptsOff cli(Pc());
    }
}

uint8_t ShiftState() { return PeekByte(0, address_map::ShiftStateOffset); }

// One axis: two nibbles give a signed 8-bit movement, added and held in the limits.
int ReadAxis(uint8_t low_select, uint8_t high_select, uint16_t pos, uint16_t min, uint16_t max, bool keep_buttons) {
    Out(MousePortC, low_select);
    const uint8_t a = In(MousePortA);
    if (keep_buttons) {
        const uint8_t pressed = static_cast<uint8_t>(Data(md::RawButtons) & ~a & (LeftDown | RightDown));
        SetData(md::PressedButtons, static_cast<uint8_t>(Data(md::PressedButtons) | pressed));
        SetData(md::RawButtons, a);
    }
    Out(MousePortC, high_select);
    const uint8_t b = In(MousePortA);
    const int movement = static_cast<int8_t>(static_cast<uint8_t>((b & 0x0F) << 4 | (a & 0x0F)));
    const int v = std::clamp<int>(DataWord(pos) + movement, DataWord(min), std::max(DataWord(min), DataWord(max)));
    SetDataWord(pos, v);
    return v;
}

constexpr std::array<uint8_t, 0x35> ScanCharacters = {
    0,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '^', '\\', 0,   0,    // 00h-0Fh
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '@', '[', 0,   'A',  'S', 'D',  // 10h-1Fh
    'F', 'G', 'H', 'J', 'K', 'L', ';', ':', ']', 'Z', 'X', 'C', 'V', 'B',  'N', 'M',  // 20h-2Fh
    ',', '.', '/', '_', ' ',                                                          // 30h-34h
};

}  // namespace

bool PollKeyboard() {
    input_state.key_available = false;
    input_state.scan_code = 0;
    RegisterBlock regs;
    regs.ax = 0x05FF;
    platform::Intr(0x18, regs);
    if (regs.ax != 0x05FF) {
        input_state.key_available = true;
        input_state.scan_code = regs.ah();
    }
    RegisterBlock idle;
    platform::Intr(0x28, idle);
    const uint8_t s = ShiftState();
    input_state.shift_held = (s & 0x01) != 0;
    input_state.ctrl_held = (s & 0x10) != 0;
    input_state.grph_alone = (s & 0x08) != 0 && (s & 0x10) == 0;
    return input_state.key_available;
}

void PollMouse() {
    // The cell and the buttons from the same service: on the host the handler can run
    // between two reads, and a click's motion and press taken there would put the press on
    // the cell the pointer was leaving.
    platform::InterruptsOff cli(Pc());
    input_state.mouse_column = static_cast<uint8_t>(PeekWord(md::Segment, md::Column));
    input_state.mouse_row = static_cast<uint8_t>(PeekWord(md::Segment, md::Row));
    const uint8_t b = MouseButtons();
    input_state.left_button = (b & LeftDown) != 0;
    input_state.right_button = (b & RightDown) != 0;
    input_state.shift_held = input_state.shift_held || input_state.right_button;
}

uint8_t MouseButtons() {
    // After a host quit every button reads as released, so no wait can hang on one.
    uint8_t down = 0;
    {
        // The handler runs on its own thread under the interrupt lock: the press it may
        // be recording is neither lost nor read twice.
        platform::InterruptsOff cli(Pc());
        down = static_cast<uint8_t>(~Data(md::RawButtons) | Data(md::PressedButtons));
        SetData(md::PressedButtons, 0);
    }
    if (Pc().HostQuitRequested()) down = 0;
    const uint8_t previous = Data(md::PreviousButtons);
    uint8_t result = down & (LeftDown | RightDown);
    if ((previous & LeftDown) && !(down & LeftDown)) result |= LeftReleased;
    if ((previous & RightDown) && !(down & RightDown)) result |= RightReleased;
    SetData(md::PreviousButtons, result);
    return result;
}

void FlushInput() {
    RegisterBlock regs;
    regs.set_ah(0x06);
    platform::Intr(0x18, regs);
    // The idle point only while a button is still down: a release already reported
    // reads back as 0 at once, with nothing to wait for.
    for (uint8_t b = MouseButtons(); b != 0 && !Pc().HostQuitRequested(); b = MouseButtons())
        if (b & (LeftDown | RightDown)) platform::Idle();
}

uint8_t ScanToChar(uint8_t scan_code) {
    return scan_code < ScanCharacters.size() ? ScanCharacters[scan_code] : 0;
}

void InstallMouse() {
    if (Data(md::Busy) == BusyBeforeFirstInstall) {
        SetDataWord(md::MinX, 0);
        SetDataWord(md::MinY, 0);
        SetDataWord(md::MaxX, platform::screen::PixelWidth - 1);
        SetDataWord(md::MaxY, platform::screen::PixelHeight - 1);
        SetDataWord(md::X, platform::screen::PixelWidth / 2);
        SetDataWord(md::Y, platform::screen::PixelHeight / 2);
    }
    Release(md::Busy, 0);
    Release(md::PointerState, PointerIdle);

    if (!Pc().HasRoutine(md::HandlerEntry)) Pc().PlaceRoutine(md::HandlerEntry, MouseHandler);
    RegisterBlock regs;
    regs.ax = 0x3515;
    platform::Intr(0x21, regs);
    PokeWord(md::Segment, md::SavedVector, regs.bx);
    PokeWord(md::Segment, md::SavedVector + 2, regs.es);
    regs = {};
    regs.ax = 0x2515;
    regs.ds = md::HandlerEntry.segment;
    regs.dx = md::HandlerEntry.offset;
    platform::Intr(0x21, regs);

    {
        platform::InterruptsOff cli(Pc());
        const uint8_t mask = In(SlaveMaskPort);
        SetData(md::SavedSlaveMask, mask);
        Out(SlaveMaskPort, static_cast<uint8_t>(mask & ~0x20));
        Out(MouseModePort, 0x08);
    }

    WaitForHandlerIdle();
    Release(md::PointerState, PointerStart);
    WaitUntil([] { return (Acquire(md::PointerState) & PointerServiced) != 0; });
}

void RemoveMouse() {
    WaitForHandlerIdle();
    Release(md::PointerState, PointerTakeOff);
    WaitUntil([] { return (Acquire(md::PointerState) & PointerServiced) != 0; });
    platform::InterruptsOff cli(Pc());
    Out(SlaveMaskPort, Data(md::SavedSlaveMask));
    RegisterBlock regs;
    regs.ax = 0x2515;
    regs.dx = PeekWord(md::Segment, md::SavedVector);
    regs.ds = PeekWord(md::Segment, md::SavedVector + 2);
    platform::Intr(0x21, regs);
}

void SetMouseBottom(uint8_t last_row) { SetDataWord(md::MaxY, (last_row + 1) * 16 - 1); }

uint8_t SaveMasterMask() {
    platform::InterruptsOff cli(Pc());
    saved_master_mask = In(MasterMaskPort);
    return saved_master_mask;
}

void RestoreMasterMask() {
    platform::InterruptsOff cli(Pc());
    Out(MasterMaskPort, saved_master_mask);
}

void MouseHandler(RegisterBlock&) {
    if (Acquire(md::Busy) == 1) return;
    Release(md::Busy, static_cast<uint8_t>(Data(md::Busy) + 1));
    platform::InterruptsOff cli(Pc());

    const int x = ReadAxis(0x00, 0x20, md::X, md::MinX, md::MaxX, true);
    SetDataWord(md::Column, static_cast<uint16_t>(x) / 8);
    const int y = ReadAxis(0x40, 0x60, md::Y, md::MinY, md::MaxY, false);
    SetDataWord(md::Row, static_cast<uint16_t>(y) / 16);

    const uint8_t state = Acquire(md::PointerState);
    const uint16_t cell = PeekWord(md::Segment, md::PointerCell);
    const uint16_t at = static_cast<uint16_t>(PeekWord(md::Segment, md::Row) * 160 + PeekWord(md::Segment, md::Column) * 2);
    const bool pointer_intact = PeekByte(AttributeSegment, cell) == Data(md::PointerAttribute);
    bool draw = true;
    if (state == PointerShowing && at == cell && pointer_intact) {
        // Shown and staying on its cell: taking it off and drawing it again would leave
        // every byte as it is, so neither write is made (no flicker for the renderer).
        draw = false;
    } else if (pointer_intact) {
        if (state == PointerIdle) draw = false;
        else if (state != PointerStart) PokeByte(AttributeSegment, cell, Data(md::SavedAttribute));
    }
    if (draw && (state & 0x01)) {
        PokeWord(md::Segment, md::PointerCell, at);
        const uint8_t old = PeekByte(AttributeSegment, at);
        SetData(md::SavedAttribute, old);
        const uint8_t pointer = static_cast<uint8_t>(((old ^ 0x04) & 0x1F) | 0xC0);
        PokeByte(AttributeSegment, at, pointer);
        SetData(md::PointerAttribute, pointer);
    }
    Release(md::PointerState, static_cast<uint8_t>(state | PointerServiced));
    // The handshake is complete: a program waiting for it at the idle point goes on.
    if (!(state & PointerServiced)) Pc().Wake();

    Out(MouseModePort, 0x0F);
    Out(SlaveCommandPort, EndOfInterrupt);
    Out(SlaveCommandPort, ReadInService);
    if (In(SlaveCommandPort) == 0) Out(MasterCommandPort, EndOfInterrupt);

    Release(md::Busy, static_cast<uint8_t>(Data(md::Busy) - 1));
}

void ResetInput() {
    input_state = {};
    saved_master_mask = 0;
    if (!platform::HasCurrentMachine()) return;
    for (uint16_t at = md::Base; at < md::End; ++at) SetData(at, 0);
    SetData(md::Busy, BusyBeforeFirstInstall);
    // Until the handler first reads port A, both buttons are up (0 would mean pressed).
    SetData(md::RawButtons, 0xA0);
}

}  // namespace kobri
