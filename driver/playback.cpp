#include "driver/playback.h"

#include "driver/driver_access.h"
#include "driver/polling.h"

namespace kobri {

namespace {

constexpr uint8_t Unmask = 0x80;

// A measure jump leaves the driver with whatever the user had masked; the jump plays
// every part again.
void UnmaskAllSixteen() {
    for (uint8_t p = 0; p < 16; ++p) DriverCall(0x1E, static_cast<uint8_t>(Unmask + p));
}

// Parts whose companion in the driver is always masked and unmasked with them.
int CompanionOf(int part) {
    if (part >= 3 && part <= 5) return part + 8;
    if (part == 10) return 14;
    return -1;
}

}  // namespace

void PlayOrResume() { DriverCall(driverMirror.paused ? 0x1B : 0x00); }

void PauseOrStop() { DriverCall(driverMirror.paused ? 0x01 : 0x1A); }

void FadeOut() { DriverCall(0x02, 3); }

void Rewind() {
    const uint16_t m = driverMirror.measure;
    if (m == 0) return;
    DriverCall(0x1C, 0, static_cast<uint16_t>(m - 1));
    UnmaskAllSixteen();
}

void FastForward() {
    DriverCall(0x1C, 0, static_cast<uint16_t>(driverMirror.measure + 1));
    UnmaskAllSixteen();
}

void AdjustVolume(VolumeSource source, VolumeStep direction) {
    const bool up = direction == VolumeStep::Up;
    if (source == VolumeSource::Overall) {
        const uint8_t v = DriverCall(0x08).al();
        if ((up && v == 0) || (!up && v == 255)) return;
        DriverCall(0x19, static_cast<uint8_t>(up ? v - 1 : v + 1));
        return;
    }
    const int k = static_cast<int>(source);
    const uint16_t first = static_cast<uint16_t>(driver_field::VolumeDown + k);
    const uint16_t second = static_cast<uint16_t>(driver_field::VolumeDownCopy + k);
    const uint8_t b = DriverWorkByte(first);
    if (up ? b == 0 : b == 255) return;
    const int delta = up ? -1 : +1;
    SetDriverWorkByte(first, static_cast<uint8_t>(b + delta));
    // The second copy follows by the same step, wrapping: only the first is limited.
    SetDriverWorkByte(second, static_cast<uint8_t>(DriverWorkByte(second) + delta));
}

void TogglePart(int part) {
    const uint8_t how = driverMirror.partMasked[static_cast<size_t>(part)] ? Unmask : 0;
    DriverCall(0x1E, static_cast<uint8_t>(how + part));
    if (const int companion = CompanionOf(part); companion >= 0)
        DriverCall(0x1E, static_cast<uint8_t>(how + companion));
}

void ToggleAllParts() {
    for (int p = 0; p < ShownParts; ++p) TogglePart(p);
}

void ToggleLikeSecond() {
    // `TogglePart` leaves the mirror alone, so every comparison sees the old states.
    const bool second = driverMirror.partMasked[1];
    for (int p = 0; p < ShownParts; ++p)
        if (driverMirror.partMasked[static_cast<size_t>(p)] == second) TogglePart(p);
}

void TogglePdrMode() {
    if (!DetectPdr()) return;
    ChangeFlags |= change::Companion;
    PdrCall(0x05, 0, pdrDouble ? 1 : 0);
    pdrDouble = PdrCall(0x06, 0).dx != 1;
}

void TogglePps() {
    if (!DetectPdr()) return;
    ChangeFlags |= change::Companion;
    const uint8_t n = static_cast<uint8_t>(~DriverCall(0x17).al() & 1);
    ppsOn = n == 1;
    DriverCall(0x18, n);
}

void ReadCompanionSwitches() {
    pdrDouble = false;
    ppsOn = false;
    if (!DetectPdr()) return;
    pdrDouble = PdrCall(0x06, 0, 0).dx != 1;
    ppsOn = DriverCall(0x17).al() == 1;
}

void ResetPlayback() {
    pdrDouble = false;
    ppsOn = false;
}

}  // namespace kobri
