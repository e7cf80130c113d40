// The output directory of a run, opened once when the run starts: every file
// the program keeps and every final name is reached through this handle, so
// that a directory renamed, removed or replaced by a link mid-run cannot send
// the work elsewhere (what comes later lands in the directory the run started
// with, or fails there).
#pragma once

// Opens the directory `dir` ('\' counts as '/'; empty for the current
// directory), following the links of the path as given. Returns the handle
// (a path handle where the directory may not be read, see
// OutputDirPathOnly), or -1 when it cannot be opened, with its errno for
// LastError().
int OutputDirOpen(const char* dir);

// Whether `handle` reaches the directory by its path alone: the directory
// may be entered and written but not read (mode -wx, a drop box), so the
// handle can neither be locked nor synced. False for -1.
bool OutputDirPathOnly(int handle);

// Makes the names in the directory durable (fsync of the directory): after
// it a power loss cannot take a rename, link or removal made before. Returns
// 0 or errno; 0 also where the file system cannot sync a directory at all
// (EINVAL). A path handle fails with EBADF.
int OutputDirSync(int handle);

// Closes a handle from OutputDirOpen; -1 is none.
void OutputDirClose(int handle);
