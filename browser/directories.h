// Moving through the file system: into a subdirectory, up to the parent with the cursor
// on the directory left, and to another drive through the drive pop-up. The browser
// directory text (configuration's start-up environment) follows every move.
//
// A change that fails does not end the program: the browser directory text goes back,
// the program stays in the nearest directory that still exists (up to the drive's root),
// a drive change that cannot settle reselects the old drive, and a path that would pass
// 255 bytes is refused rather than cut.
#pragma once

#include <cstdint>
#include <string_view>

namespace kobri {

// The two label lines of the drive pop-up, 40 cells each.
inline constexpr std::string_view DriveLabelsFirst = " A: B: C: D: E: F: G: H: I: J: K: L: M: ";
inline constexpr std::string_view DriveLabelsSecond = " N: O: P: Q: R: S: T: U: V: W: X: Y: Z: ";

void EnterDirectory(std::string_view name);
void GoToParent();
void ChooseDrive();
// drive: 1 = A.
bool SelectDriveIfPresent(uint8_t drive);
// Back to the browser directory and its drive (after a child), or, when it is gone, to
// the nearest directory above it that still exists, which becomes the browser directory.
void SettleInBrowserDirectory();

}  // namespace kobri
