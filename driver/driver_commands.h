// The playback controls as dispatch descriptors (core/command.h).
#pragma once

#include "core/command.h"
#include "driver/playback.h"

namespace kobri::command {

void AdjustVolumeBy(const Invocation& i);  // arg: source * 2, + 1 for down
void TogglePartNumber(const Invocation& i);  // arg: the part, 0-10

// The commands from here to TogglePps need no argument, so Call wraps the playback function
// directly.
inline constexpr Command PlayOrResume{.name = "PlayOrResume", .exec = Call<kobri::PlayOrResume>};
inline constexpr Command PauseOrStop{.name = "PauseOrStop", .exec = Call<kobri::PauseOrStop>};
inline constexpr Command FadeOut{.name = "FadeOut", .exec = Call<kobri::FadeOut>};
inline constexpr Command Rewind{.name = "Rewind", .exec = Call<kobri::Rewind>};
inline constexpr Command FastForward{.name = "FastForward", .exec = Call<kobri::FastForward>};
inline constexpr Command ToggleAllParts{.name = "ToggleAllParts", .exec = Call<kobri::ToggleAllParts>};
inline constexpr Command ToggleLikeSecond{.name = "ToggleLikeSecond", .exec = Call<kobri::ToggleLikeSecond>};
inline constexpr Command TogglePdrMode{.name = "TogglePdrMode", .exec = Call<kobri::TogglePdrMode>};
inline constexpr Command TogglePps{.name = "TogglePps", .exec = Call<kobri::TogglePps>};

// Packs what AdjustVolumeBy unpacks, so the two must change together: a source numbered 3 gives 6
// for up and 7 for down, and 7 / 2 returns 3 while the remainder 1 selects down.
constexpr Command AdjustVolume(VolumeSource source, VolumeStep step) {
    return {.name = "AdjustVolume",
            .exec = AdjustVolumeBy,
            .arg = static_cast<int>(source) * 2 + (step == VolumeStep::Down ? 1 : 0)};
}
// The number ends up as an index into driverMirror.partMasked, so callers keep it within 0 to 10.
constexpr Command TogglePart(int part) { return {.name = "TogglePart", .exec = TogglePartNumber, .arg = part}; }

}  // namespace kobri::command
