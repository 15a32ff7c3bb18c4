/*
 * Compares the resident driver's memory with the copy kept from the previous poll and reports
 * differences as change bits, which PollDriver returns rather than storing in ChangeFlags.
 * TakeDriverWorkAddresses has to run first, since the field addresses are computed from what it
 * stores. WatchPolledFields hands the linear addresses of the compared fields to the machine
 * layer, so a field added to the comparison needs a watch there too.
 */
#include "driver/polling.h"

#include <vector>

#include "core/program_state.h"
#include "driver/driver_access.h"
#include "platform/pc98.h"

namespace kobri {

namespace {
uint8_t Byte(FarPointer at) { return platform::PeekByte(at.segment, at.offset); }
uint16_t Word(FarPointer at) { return platform::PeekWord(at.segment, at.offset); }
int32_t watched_choice = -1;  // WatchPolledFields' last choice; -1 none yet
}  // namespace

uint16_t PollDriver() {
    uint16_t r = 0;
    DriverMirror& m = driverMirror;

    const bool playing = Byte(DriverWork(layout::work::PlayState)) != 0xFF;
    if (playing != m.playing) r |= change::PlayState;
    m.playing = playing;

    const bool paused = (Byte(DriverWork(layout::work::Pause)) & 1) != 0;
    if (paused != m.paused) r |= change::PlayState;
    m.paused = paused;

    for (int p = 0; p < ShownParts; ++p) {
        const bool masked = (Byte(PartWork(p, layout::part::Mask)) & 1) != 0;
        if (masked != m.partMasked[static_cast<size_t>(p)]) r |= change::PartMask;
        m.partMasked[static_cast<size_t>(p)] = masked;
    }

    const Text<12> name = GetMusicFileName();
    // Loading another file of the same name raises nothing here; a drop in the measure number
    // below can still report it.
    if (!(name == m.musicName)) r |= change::MusicName | change::NewMusic;
    m.musicName = name;

    const uint16_t measure = Word(DriverWork(layout::work::Measure));
    if (measure != m.measure) {
        r |= change::Measure;
        // A measure going back is new music too (a loop), so its lyrics start again.
        if (measure < m.measure) r |= change::NewMusic;
    }
    m.measure = measure;

    // Copied without raising a bit, so a caller following the position must read the mirror
    // itself.
    m.measurePosition = Byte(DriverWork(layout::work::MeasurePosition));

    const uint8_t overall = DriverCall(DriverFunction::GetVolumeDown).al();
    if (overall != m.overallVolume) r |= change::OverallVolume;
    m.overallVolume = overall;

    for (int k = 1; k <= 4; ++k) {
        const uint8_t b = Byte(DriverWork(static_cast<uint16_t>(layout::work::VolumeDownCopy + k - 1)));
        uint8_t& mirrored = m.sourceVolume[static_cast<size_t>(k - 1)];
        if (b != mirrored) r |= change::SourceVolume;
        mirrored = b;
    }
    return r;
}

void WatchPolledFields(bool with_position, uint16_t position_from) {
    // Both arguments fold into one number: 0 without position, 1 for position 0, 97 for 96. In 32
    // bits, 65535 gives 65536 instead of wrapping to 0.
    const int32_t choice = with_position ? 1 + position_from : 0;
    if (watched_choice == choice) return;
    watched_choice = choice;
    std::vector<platform::Machine::WatchRange> ranges;
    auto watch = [&](FarPointer at, uint16_t bytes) { ranges.push_back({at.Linear(), bytes}); };
    watch(DriverWork(layout::work::PlayState), 1);
    watch(DriverWork(layout::work::Pause), 1);
    watch(DriverWork(layout::work::Measure), 2);
    watch(DriverWork(layout::work::FadeLevel), 1);  // function 08h's answer
    watch(DriverWork(layout::work::VolumeDownCopy), 4);
    if (with_position) ranges.push_back({DriverWork(layout::work::MeasurePosition).Linear(), 1, position_from});
    for (int p = 0; p < ShownParts; ++p) watch(PartWork(p, layout::part::Mask), 1);
    const RegisterBlock name = DriverCall(DriverFunction::GetFileNameText);
    // Twelve name bytes and the terminating zero.
    watch({name.ds, name.dx}, 13);
    platform::Pc().SetDriverWatch(std::move(ranges));
}

void TakeDriverWorkAddresses() { driver_work_addresses = LocateDriverWork(); }

// A part still masked in the driver then differs at the next poll and raises PartMask.
void ClearPartMasks() { driverMirror.partMasked = {}; }

void ResetPolling() {
    driverMirror = {};
    // No real choice is negative, so the next WatchPolledFields call registers its ranges again
    // even with unchanged arguments.
    watched_choice = -1;
    ChangeFlags = 0;
}

}  // namespace kobri
