/*
 * Unpacks the integer argument of a dispatched command into the playback call it stands for.
 */
#include "driver/driver_commands.h"

namespace kobri::command {

void AdjustVolumeBy(const Invocation& i) {
    kobri::AdjustVolume(static_cast<VolumeSource>(i.arg / 2), i.arg % 2 ? VolumeStep::Down : VolumeStep::Up);
}

void TogglePartNumber(const Invocation& i) { kobri::TogglePart(i.arg); }

}  // namespace kobri::command
