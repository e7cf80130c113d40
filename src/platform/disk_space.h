// Room on the file system of a directory, before a file is written there.
#pragma once
#include <cstdint>

// False when the file system that holds the directory (its handle from
// OutputDirOpen, or with -1 the path `dir`, "" for the current directory) has
// less room for the user than `bytes`: statvfs's f_bavail * f_frsize. True
// when it has the room, and when statvfs fails: nothing is guessed then.
bool FitsOnDisk(int handle, const char* dir, int64_t bytes);
