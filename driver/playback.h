// Playback controls: the commands that act on the music PMD plays, and the two companion
// switches (PDR's mode, PMD's PPS flag) with the flags the status panel shows for them.
// None redraws anything: the next poll sees the driver's new state. The two switches set
// `ChangeFlags` bit 100h themselves, because polling does not watch them.
#pragma once

#include <cstdint>

namespace kobri {

inline bool pdrDouble = false;  // PDR is in its double mode: "Double", else "Single"
inline bool ppsOn = false;      // PMD's PPS flag is on: "On ", else "Off"

// `AdjustVolume` sources: 0 the overall volume, 1-4 FM, SSG, PCM, RHY.
enum class VolumeSource : uint8_t { Overall = 0, Fm = 1, Ssg = 2, Pcm = 3, Rhy = 4 };
enum class VolumeStep : int8_t { Up = +1, Down = -1 };

void PlayOrResume();
void PauseOrStop();
void FadeOut();
void Rewind();
void FastForward();
void AdjustVolume(VolumeSource source, VolumeStep direction);
void TogglePart(int part);
void ToggleAllParts();
void ToggleLikeSecond();
void TogglePdrMode();
void TogglePps();

// Start-up: the switches read from PDR and PMD when PDR is resident, else both clear.
void ReadCompanionSwitches();

void ResetPlayback();

}  // namespace kobri
