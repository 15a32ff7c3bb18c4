/*
 * Turns playback controls into requests to the PMD and PDR drivers, or, for the volume of a single
 * source, into direct writes to PMD's work memory, which need driver_work_addresses filled
 * beforehand. Pause, measure and mask decisions rest on driverMirror, which is only read here, so
 * a control acts on the state last mirrored. pdrDouble and ppsOn are kept here instead, loaded by
 * ReadCompanionSwitches and updated by their toggles.
 */
#include "driver/playback.h"

#include "core/change_flags.h"
#include "core/program_state.h"
#include "driver/driver_access.h"
#include "platform/pc98.h"
#include "driver/polling.h"

namespace kobri {

namespace {

using enum DriverFunction;

constexpr uint8_t Unmask = 0x80;

uint8_t Byte(FarPointer at) { return platform::PeekByte(at.segment, at.offset); }
void SetByte(FarPointer at, uint8_t v) { platform::PokeByte(at.segment, at.offset, v); }

// A measure jump leaves the driver with whatever the user had masked; the jump plays
// every part again.
void UnmaskAllSixteen() {
    // Sixteen also takes in the companions 11 to 14.
    for (uint8_t p = 0; p < 16; ++p) DriverCall(MaskPart, static_cast<uint8_t>(Unmask + p));
}

// Parts whose companion in the driver is always masked and unmasked with them.
int CompanionOf(int part) {
    // Parts 3, 4 and 5 pair with 11, 12 and 13, and part 10 with 14; -1 means no companion.
    if (part >= 3 && part <= 5) return part + 8;
    if (part == 10) return 14;
    return -1;
}

}  // namespace

void PlayOrResume() { DriverCall(driverMirror.paused ? Resume : Play); }

// The first call pauses; another one, once the mirror shows the pause, stops.
void PauseOrStop() { DriverCall(driverMirror.paused ? Stop : Pause); }

void FadeOut() { DriverCall(Fade, 3); }

void Rewind() {
    const uint16_t m = driverMirror.measure;
    // Measure 0 has none before it, and m - 1 would wrap to 65535.
    if (m == 0) return;
    DriverCall(SetMeasure, 0, static_cast<uint16_t>(m - 1));
    UnmaskAllSixteen();
}

void FastForward() {
    DriverCall(SetMeasure, 0, static_cast<uint16_t>(driverMirror.measure + 1));
    UnmaskAllSixteen();
}

void AdjustVolume(VolumeSource source, VolumeStep direction) {
    const bool up = direction == VolumeStep::Up;
    if (source == VolumeSource::Overall) {
        const uint8_t v = DriverCall(GetVolumeDown).al();
        // The value is an attenuation, so up subtracts: 10 becomes 9, and 0 is already the
        // loudest.
        if ((up && v == 0) || (!up && v == 255)) return;
        DriverCall(SetVolumeDown, static_cast<uint8_t>(up ? v - 1 : v + 1));
        return;
    }
    const int k = static_cast<int>(source);
    // Source k owns byte k - 1 of each table, as the overall volume was handled above.
    const FarPointer first = DriverWork(static_cast<uint16_t>(layout::work::VolumeDown + k - 1));
    const FarPointer second = DriverWork(static_cast<uint16_t>(layout::work::VolumeDownCopy + k - 1));
    const uint8_t b = Byte(first);
    if (up ? b == 0 : b == 255) return;
    const int delta = up ? -1 : +1;
    SetByte(first, static_cast<uint8_t>(b + delta));
    // The second copy follows by the same step, wrapping: only the first is limited.
    SetByte(second, static_cast<uint8_t>(Byte(second) + delta));
}

void TogglePart(int part) {
    const uint8_t how = driverMirror.partMasked[static_cast<size_t>(part)] ? Unmask : 0;
    DriverCall(MaskPart, static_cast<uint8_t>(how + part));
    if (const int companion = CompanionOf(part); companion >= 0)
        DriverCall(MaskPart, static_cast<uint8_t>(how + companion));
}

void ToggleAllParts() {
    for (int p = 0; p < ShownParts; ++p) TogglePart(p);
}

void ToggleLikeSecond() {
    // `TogglePart` leaves the mirror alone, so every comparison sees the old states.
    const bool second = driverMirror.partMasked[1];
    // Part 1 matches itself, so it is switched along with the parts that share its state.
    for (int p = 0; p < ShownParts; ++p)
        if (driverMirror.partMasked[static_cast<size_t>(p)] == second) TogglePart(p);
}

void TogglePdrMode() {
    if (!DetectPdr()) return;
    ChangeFlags |= change::Companion;
    PdrCall(PdrFunction::SetMode, 0, pdrDouble ? 1 : 0);
    // Read back from the driver, so the flag shows the mode really in force; mode 1 is the one
    // that is not double.
    pdrDouble = PdrCall(PdrFunction::GetMode, 0).dx != 1;
}

void TogglePps() {
    if (!DetectPdr()) return;
    ChangeFlags |= change::Companion;
    // Flips bit 0 and drops the rest: 1 gives 0, and 0 gives 1.
    const uint8_t n = static_cast<uint8_t>(~DriverCall(GetPps).al() & 1);
    ppsOn = n == 1;
    DriverCall(SetPps, n);
}

// Without PDR both switches stay off, and PMD is not asked for its PPS state.
void ReadCompanionSwitches() {
    pdrDouble = false;
    ppsOn = false;
    if (!DetectPdr()) return;
    pdrDouble = PdrCall(PdrFunction::GetMode, 0, 0).dx != 1;
    ppsOn = DriverCall(GetPps).al() == 1;
}

void ResetPlayback() {
    pdrDouble = false;
    ppsOn = false;
}

}  // namespace kobri
