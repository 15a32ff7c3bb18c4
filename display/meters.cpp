/*
 * Turns the resident driver's work areas into level bars, faces and a keyboard strip on the text
 * screen. MeterHook, entered from the driver's timer, and DrawMetersNow, called by the main loop,
 * both claim meter_busy and then run TakeStateAndDraw, which reads the driver, folds and decays
 * the levels and draws. What must last from one tick to the next sits in meter_state; the main
 * program pauses and resumes drawing through the flags byte in the header. InstallMeterHook has to
 * store the driver's segments and part table before drawing, because the reads go through them.
 */
#include "display/meters.h"

#include "display/text_screen.h"
#include "driver/driver_access.h"
#include "platform/address_map.h"
#include "platform/pc98.h"

namespace kobri {

namespace {

using platform::Pc;
using platform::PeekByte;
using platform::PeekWord;
using platform::PokeByte;
using platform::PokeWord;
namespace cf = channel_flags;

constexpr uint16_t CharSegment = address_map::TextCharSegment;
// Zero-based index of the part whose bar follows the rhythm hit bits instead of a note and a
// volume.
constexpr int RhythmPart = 10;

// Bar height from a volume index 0-31.
constexpr std::array<uint8_t, 32> LevelTable = {2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,
                                                10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 16, 17, 18, 19, 20};
// One cell's bar, 0-7 eighths from the bottom; a full cell is 87h.
constexpr std::array<uint8_t, 8> BarCharacters = {0x20, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86};
constexpr uint8_t FullBar = 0x87;

// The faces.
constexpr uint16_t FaceResting = 0x762A;
// This code and the three after it each begin a run of three glyphs, because FaceOf adds 1 or 2
// for the pan: 762Bh-762Dh here. FaceResting has no such variants.
constexpr uint16_t FaceHumming = 0x762B;
constexpr uint16_t FaceSinging = 0x7621;
constexpr uint16_t FaceLookingUp = 0x7660;
constexpr uint16_t FaceLookingDown = 0x7663;
// First of 40 glyphs, eight for each strip cell, picked by which of the cell's three notes sound.
constexpr uint16_t KeyGlyphs = 0x7630;

// The first note of the three a strip cell shows, cells 0-4 of an octave.
constexpr std::array<uint8_t, 5> StripCellNotes = {0, 2, 5, 7, 9};

constexpr uint8_t DataEnd = 0x80;
constexpr uint8_t DataTie = 0xFB;

// Swaps the JIS code's bytes and takes 20h off the high one, the form text memory wants for a
// two-cell character: 762Ah gives 2A56h, and its right half is 2AD6h.
constexpr uint16_t LeftHalf(uint16_t jis) {
    return static_cast<uint16_t>((jis & 0xFF) << 8 | ((jis >> 8) - 0x20));
}
constexpr uint16_t RightHalf(uint16_t jis) { return static_cast<uint16_t>(LeftHalf(jis) | 0x80); }

void PutChar(uint16_t column, uint16_t row, uint16_t cell) {
    PokeWord(CharSegment, static_cast<uint16_t>((row * ScreenColumns + column) * 2), cell);
}

// The fence after the read keeps later reads of meter_state from moving ahead of it; it pairs with
// the release fence in SetFlags.
uint8_t FlagsAcquire() {
    const FarPointer entry = MeterHookEntry();
    const uint8_t v = PeekByte(entry.segment, static_cast<uint16_t>(entry.offset + MeterHookFlagsOffset));
    std::atomic_thread_fence(std::memory_order_acquire);
    return v;
}

// Replaces the whole byte, so a caller changing one bit must read the others first. The fence
// comes before the store so that whoever sees the new flags also sees what was written earlier.
void SetFlags(uint8_t v) {
    const FarPointer entry = MeterHookEntry();
    std::atomic_thread_fence(std::memory_order_release);
    PokeByte(entry.segment, static_cast<uint16_t>(entry.offset + MeterHookFlagsOffset), v);
}

// Reads the hook address from the driver's own work area, so it shows what is registered now,
// whoever set it. Needs meter_state.work_segment.
FarPointer HookedRoutine(uint16_t driver_work) {
    const uint16_t s = meter_state.work_segment;
    return {PeekWord(s, static_cast<uint16_t>(driver_work + layout::work::HookSegment)),
            PeekWord(s, static_cast<uint16_t>(driver_work + layout::work::HookOffset))};
}

uint16_t DriverWorkOffset() {
    return PeekWord(meter_state.work_segment, static_cast<uint16_t>(meter_state.part_table - 2));
}

// Sub-step 9's index of a volume, or -1 outside the level table.
int VolumeIndex(int part, uint8_t v) {
    int index = 0;
    // Three volume ranges are brought to 0-31: 127 >> 2 is 31, 2 * 15 + 1 is 31 and 255 >> 3 is
    // 31. Part 10 does not come here, since UpdatePart handles rhythm itself.
    if (part <= 5 || (part >= 11 && part <= 13)) index = v >> 2;
    else if (part <= 8) index = v == 0 ? 0 : static_cast<uint8_t>(2 * v + 1);
    else index = v >> 3;  // 9 and 14 up
    // A volume above its range, such as 128 >> 2 = 32, gives -1, and NewLevel then leaves the bar
    // as it was.
    return index < static_cast<int>(LevelTable.size()) ? index : -1;
}

void NewLevel(ChannelState& c, int index) {
    if (index < 0) return;
    const unsigned b = LevelTable[static_cast<size_t>(index)];
    const unsigned scaled = (b * meter_state.scale) >> 8;
    // The result is 2-20: at scale 255, index 31 gives 20 * 255 >> 8 = 19, plus 1. A product that
    // scales to 0 counts as 1, so a note still lifts the bar above its resting level of 1, even
    // fully faded.
    c.level = static_cast<uint8_t>((scaled != 0 ? scaled : 1) + 1);
    // A full accumulator gives the new bar its longest hold before Decay takes the first step.
    c.timer = 63;
}

// Sub-steps 1-9 for part i.
void UpdatePart(int i, uint8_t r) {
    const uint16_t ws = meter_state.work_segment;
    const uint16_t p = PeekWord(ws, static_cast<uint16_t>(meter_state.part_table + 2 * i));
    ChannelState& c = meter_state.channels[static_cast<size_t>(i)];
    auto byte = [&](uint16_t field) { return PeekByte(ws, static_cast<uint16_t>(p + field)); };

    const uint16_t address = PeekWord(ws, static_cast<uint16_t>(p + layout::part::Address));
    if (address == 0 || PeekByte(ws, address) == DataEnd) {
        c.flags = cf::Stopped;
    } else {
        c.flags = 0;
        // A stopped part may have sunk to 0; one with data again rests at 1.
        if (c.level == 0) c.level = 1;
    }

    const uint8_t n = byte(layout::part::Note);
    if (n == 0xFF) {
        c.flags |= cf::Released;
        // Without a note only the rhythm part goes on, because its hits come from r and not from
        // the note byte.
        if (i != RhythmPart) return;
    } else if ((n & 0x0F) < 12 && (n >> 4) < static_cast<int>(meter_state.key_bitmap.size())) {
        // High nibble octave, low nibble note: 43h sets bit 3 of key_bitmap[4]. The parts share
        // the bitmap, so bits are added here and cleared by DrawKeyboardStrip.
        meter_state.key_bitmap[n >> 4] |= static_cast<uint16_t>(1u << (n & 0x0F));
    }

    if (i == RhythmPart) {
        // Released makes Decay drop the bar one step a tick, so a hit shows as a short peak.
        c.flags |= cf::Released;
        if (r == 0) return;
        // Shifting by three brings bits 5-7 down to 2-4, so no hit is lost to the mask: 20h
        // becomes 04h, index 4.
        return NewLevel(c, (r | (r >> 3)) & 0x1F);
    }

    const uint8_t key_off = byte(layout::part::KeyOff);
    const int16_t pitch = static_cast<int16_t>(PeekWord(ws, static_cast<uint16_t>(p + layout::part::PitchOffset)));
    // Replaces the flags set above. Bit 0 of key_off has the value of Released and counts only
    // while bit 1 is clear; the pan bits are kept in place. A negative pitch sets both pitch
    // flags.
    c.flags = static_cast<uint8_t>(((key_off & 0x02) ? 0 : (key_off & 0x01)) | (byte(layout::part::Pan) & cf::PanBits) |
                                   (pitch != 0 ? cf::PitchNonZero : 0) | (pitch < 0 ? cf::PitchNegative : 0));

    if (PeekWord(ws, static_cast<uint16_t>(p + layout::part::Tone)) == 0) {
        c.flags |= cf::Released;
        return;
    }

    const uint8_t len = byte(layout::part::Length);
    // The counter runs down during a note, so a lower value than last time is the same note: 5
    // after 6 goes on, 24 after 1 is a new one. Only a new note reaches NewLevel.
    if (len < c.last_length) {
        c.last_length = len;
        return;  // the note goes on
    }
    c.last_length = len;

    if (byte(layout::part::Release) >= len) c.flags |= cf::Released;

    const uint8_t d = PeekByte(meter_state.driver_segment, address);
    const uint8_t previous = c.last_data;
    // Stored before the tie test, so that the next note is judged by this byte even when this one
    // returns early.
    c.last_data = d;
    // A note reached through a tie continues the sound, so the bar is not raised again.
    if (previous == DataTie) return;
    if (d == DataEnd) {
        c.flags |= cf::Released;
        return;
    }

    // A nonzero override takes the place of the part's volume; zero means there is none.
    const uint8_t once = byte(layout::part::VolumeOverride);
    NewLevel(c, VolumeIndex(i, once != 0 ? once : byte(layout::part::Volume)));
}

void Decay(ChannelState& c) {
    uint8_t level = c.level;
    if (level == 0) return;
    const bool stopped = (c.flags & cf::Stopped) != 0;
    // A held bar loses its height from the timer each tick and drops a step on a borrow, so tall
    // bars fall faster. At level 20 the timer goes 63, 43, 23, 3; the fourth tick borrows, leaving
    // 46 and level 19.
    if (!(c.flags & cf::Released)) {
        const bool borrow = c.timer < level;
        c.timer = static_cast<uint8_t>(c.timer - level);
        if (borrow) {
            c.timer = static_cast<uint8_t>(c.timer + 63);
            // The floor depends on the state: 2 while held, 1 once released, 0 when stopped.
            if (stopped || level > 2) --level;
        }
    } else if (stopped || level > 1) {
        --level;
    }
    c.level = level;
}

uint16_t FaceOf(const ChannelState& c) {
    uint16_t code;
    if (c.flags & (cf::Released | cf::Stopped)) {
        // Returns before the pan is added, as the resting face has a single glyph.
        if (c.level <= 1) return FaceResting;
        code = FaceHumming;
    } else if (c.flags & cf::PitchNegative) {
        // Tested before PitchNonZero, because a negative pitch carries that flag too.
        code = FaceLookingDown;
    } else if (c.flags & cf::PitchNonZero) {
        code = FaceLookingUp;
    } else {
        code = FaceSinging;
    }
    const uint8_t pan = c.flags & cf::PanBits;
    // With both pan bits set, or neither, the base glyph stays.
    if (pan == 0x80) code += 2;
    else if (pan == 0x40) code += 1;
    return code;
}

void DrawMeter(uint16_t column, const ChannelState& c) {
    const uint16_t face = FaceOf(c);
    PutChar(column, 4, LeftHalf(face));
    PutChar(static_cast<uint16_t>(column + 1), 4, RightHalf(face));

    const uint8_t level = c.level;
    // Levels stay at 20 or below, so the top row needs four eighths at most; the clamp keeps the
    // index inside the table regardless.
    auto bar = [](int eighths) { return BarCharacters[static_cast<size_t>(eighths < 8 ? eighths : 7)]; };
    uint8_t rows[3];  // rows 1, 2, 3
    if (level >= 16) {
        rows[0] = bar(level - 16);
        rows[1] = rows[2] = FullBar;
    } else if (level >= 8) {
        // Eight levels fill one row, from row 3 upwards: level 12 leaves row 1 blank, puts four
        // eighths in row 2 and fills row 3.
        rows[0] = ' ';
        rows[1] = bar(level - 8);
        rows[2] = FullBar;
    } else {
        rows[0] = rows[1] = ' ';
        rows[2] = bar(level);
    }
    for (uint16_t k = 0; k < 3; ++k) {
        PutChar(column, static_cast<uint16_t>(1 + k), rows[k]);
        PutChar(static_cast<uint16_t>(column + 1), static_cast<uint16_t>(1 + k), rows[k]);
    }
}

void DrawKeyboardStrip(uint8_t flags) {
    // Eight octaves of five cells take 40 columns: 1-40 in the wide layout, ending just before its
    // first meter at 41.
    uint16_t column = flags == meter_flags::WideLayout ? 1 : 2;
    for (uint16_t& keys : meter_state.key_bitmap) {
        const uint16_t word = keys;
        // Cleared as it is drawn, so the next tick shows only notes it collects itself.
        keys = 0;
        for (size_t j = 0; j < StripCellNotes.size(); ++j) {
            // Cells overlap at notes 2, 7 and 9, so one note can change two of them. Notes 0 and 4
            // together give t = 1 in the first cell and t = 4 in the second, glyph 763Ch.
            const unsigned t = (word >> StripCellNotes[j]) & 7;
            PutChar(column++, 1, LeftHalf(static_cast<uint16_t>(KeyGlyphs + 8 * j + t)));
        }
    }
}

}  // namespace

FarPointer MeterHookEntry() { return {Pc().hook_segment(), MeterHookOffset}; }

uint8_t MeterHookFlags() { return FlagsAcquire(); }

void InstallMeterHook() {
    RegisterBlock r;
    // DOS function 35h returns the handler of vector 60h in ES:BX; its segment is taken as the
    // driver's.
    r.ax = 0x3560;
    platform::Intr(0x21, r);
    meter_state.driver_segment = r.es;

    r = DriverCall(DriverFunction::GetWorkAddresses);
    meter_state.work_segment = r.ds;
    meter_state.part_table = r.dx;

    // Must be read before SetFmHook replaces it, and after the work segment and part table are
    // stored, since the lookup uses both.
    const FarPointer before = HookedRoutine(DriverWorkOffset());
    meter_state.chained = before.offset != 0 || before.segment != 0;
    meter_state.previous_hook = before;

    const FarPointer entry = MeterHookEntry();
    if (!Pc().HasRoutine(entry)) Pc().PlaceRoutine(entry, MeterHook);
    DriverCallPointer(DriverFunction::SetFmHook, entry);

    // The header starts with flags 03h, which include Suspended, so a tick arriving between
    // registration and this store draws nothing.
    SetFlags(0);
    const uint8_t board = DriverCall(DriverFunction::GetBoard).al();
    if (board == 0) {
        SetFlags(meter_flags::NoFold);
    } else if (board == 4) {
        SetFlags(meter_flags::WideLayout);
        // 14 + 9 = 23 fills the channels array exactly, so the count must still be at its initial
        // value here; ResetMeters restores it.
        meter_state.part_count = static_cast<uint16_t>(meter_state.part_count + 9);
    }
    meter_state.installed = true;
}

uint8_t RemoveMeterHook() {
    const FarPointer now = HookedRoutine(DriverWorkOffset());
    const FarPointer entry = MeterHookEntry();
    meter_state.removal_result = now.offset == entry.offset && now.segment == entry.segment ? 0 : 1;
    // With nothing chained a null pointer is registered, which leaves the driver as it was found.
    DriverCallPointer(DriverFunction::SetFmHook, meter_state.chained ? meter_state.previous_hook : FarPointer{});
    return meter_state.removal_result;
}

void PauseMeters() {
    // Only Suspended is added, so the layout bits survive the pause; ResumeMeters likewise clears
    // that bit alone.
    SetFlags(static_cast<uint8_t>(FlagsAcquire() | meter_flags::Suspended));
    // A tick already drawing finishes under the interrupt lock: once it is ours, nothing
    // of the routine touches the screen until the flag is cleared again.
    platform::InterruptsOff wait_for_tick(Pc());
}

void ResumeMeters() {
    SetFlags(static_cast<uint8_t>(FlagsAcquire() & ~meter_flags::Suspended));
    // A resident driver that stopped calling the routine while it drew nothing (a tune
    // that ended while a child had the screen) calls it again: the meters show the
    // driver's state and sink to rest.
    Pc().ResumeHookCalls();
}

namespace {

// What a tick does to the screen: the driver's state taken and the meters and the strip
// drawn from it.
void TakeStateAndDraw(uint8_t flags) {
    MeterState& m = meter_state;
    const uint16_t ws = m.work_segment;
    const uint16_t work = DriverWorkOffset();
    auto at = [&](uint16_t field) { return static_cast<uint16_t>(work + field); };
    // Each value the driver leaves in the hit bytes is taken once.
    const uint8_t r = static_cast<uint8_t>(PeekByte(ws, at(layout::work::RhythmHits)) |
                                           PeekByte(ws, at(layout::work::RhythmHits2)) |
                                           PeekByte(ws, at(layout::work::RhythmHits3)));
    PokeByte(ws, at(layout::work::RhythmHits), 0);
    // A word store: it clears RhythmHits2 and the byte after it together.
    PokeWord(ws, at(layout::work::RhythmHits2), 0);
    m.rhythm_hits = r;
    // Fading lowers new bars only. At fade 128 the scale is 127, and a table height of 20 becomes
    // 9 + 1 = 10.
    m.scale = static_cast<uint8_t>(255 - PeekByte(ws, at(layout::work::FadeLevel)));

    const int n = m.part_count;
    if (PeekByte(ws, at(layout::work::PlayState)) == 0xFF) {
        for (int i = 0; i < n; ++i) m.channels[static_cast<size_t>(i)].flags = cf::Stopped;
    } else if (PeekByte(ws, at(layout::work::Pause)) == 1) {
        // Paused parts sink to level 1, while the stopped ones above sink to 0.
        for (int i = 0; i < n; ++i) m.channels[static_cast<size_t>(i)].flags = cf::Released;
    } else {
        for (int i = 0; i < n; ++i) UpdatePart(i, r);
    }

    // Parts 11-13 have no meter of their own, so a louder one lends its level and face to parts
    // 3-5.
    if (!(flags & meter_flags::NoFold)) {
        for (size_t k = 0; k < 3; ++k) {
            ChannelState& source = m.channels[11 + k];
            ChannelState& target = m.channels[3 + k];
            if (source.level != 1 && source.level > target.level) {
                target.level = source.level;
                target.flags = source.flags;
                // The short timer makes a held, folded bar drop on its second decay: level 12 goes
                // from timer 12 to 0, then borrows.
                target.timer = source.level;
                // Back to rest, so the same peak is not folded again next tick.
                source.level = 1;
            }
        }
    }

    const bool wide = (flags & meter_flags::WideLayout) != 0;
    // Both layouts end at column 78: 11 meters three apart from 47, or 19 meters two apart from
    // 41.
    uint16_t column = wide ? 41 : 47;
    for (int i = 0; i < n; ++i) {
        ChannelState& c = m.channels[static_cast<size_t>(i)];
        // Comes before the skip, so that parts without a meter decay as well.
        Decay(c);
        if (i >= 11 && i <= 14) continue;
        DrawMeter(column, c);
        column = static_cast<uint16_t>(column + (wide ? 2 : 3));
    }
    DrawKeyboardStrip(flags);
}

}  // namespace

void MeterHook(RegisterBlock& regs) {
    if (meter_busy.exchange(true, std::memory_order_acquire)) return;
    // The driver gets its registers back unchanged, whatever the chained routine does to them.
    const RegisterBlock saved = regs;
    MeterState& m = meter_state;
    const uint8_t flags = FlagsAcquire();

    if (!(flags & meter_flags::Suspended)) TakeStateAndDraw(flags);

    // Runs even while suspended, so pausing the meters does not cut off the routine hooked before.
    if (m.chained) Pc().CallFar(m.previous_hook, regs);
    regs = saved;
    meter_busy.store(false, std::memory_order_release);
}

void DrawMetersNow() {
    // Without an installation the segments are still zero and there is no driver state to read.
    if (!meter_state.installed) return;
    platform::InterruptsOff no_tick(Pc());
    if (meter_busy.exchange(true, std::memory_order_acquire)) return;
    const uint8_t flags = FlagsAcquire();
    // Counts as a full tick: it takes the rhythm hits and decays the bars, but does not call the
    // chained routine.
    if (!(flags & meter_flags::Suspended)) TakeStateAndDraw(flags);
    meter_busy.store(false, std::memory_order_release);
}

void ResetMeters() {
    meter_state = {};
    meter_state.channels[RhythmPart].flags = cf::Released;
    meter_busy.store(false, std::memory_order_relaxed);
    // With no machine there is no memory for the header, so only the static state is reset.
    if (!platform::HasCurrentMachine()) return;
    const FarPointer entry = MeterHookEntry();
    static constexpr std::array<uint8_t, MeterHookHeaderBytes> Header = {
        0xEB, 0x0A, 0x00, 0x00, 0x00, 'k', 'o', 'b', 'r', 'i', 0x00, meter_flags::BeforeInstall};
    for (uint16_t k = 0; k < Header.size(); ++k) PokeByte(entry.segment, static_cast<uint16_t>(entry.offset + k), Header[k]);
}

}  // namespace kobri
