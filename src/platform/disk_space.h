// Room on the file system of a directory, before a file is written there.
#pragma once
#include <cstdint>

// False when the file system that holds `dir` ("" is the current directory)
// has less room for the user than `bytes`: statvfs's f_bavail * f_frsize.
// True when it has the room, and when statvfs fails: nothing is guessed then.
bool FitsOnDisk(const char* dir, int64_t bytes);
