// Opening, viewing and editing the entry under the cursor.
//
// OpenEntry: a file runs its rule's command as a configured command (child_programs.h);
// a directory is entered; the parent entry goes up. ViewWith runs the first or second
// viewer line exactly as configured (no template, no file name); EditEntry runs the
// editor command, a blank and the entry's 12-byte name, and does nothing on a directory.
// Both hand the screen over, have no key wait, and come back with the directory rescanned
// and everything redrawn.
#pragma once

namespace kobri {

void OpenEntry();
void ViewWith(int viewer);  // 1: VIEWER:, 2: VIEWER2:
void EditEntry();

}  // namespace kobri
