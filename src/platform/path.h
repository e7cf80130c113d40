// Paths as the program holds them accept both '\' and '/' as directory
// separators; the system only knows '/'.
#pragma once
#include <string>

// The path as it must reach a system call: every '\' turned into '/'.
std::string SystemPath(const char* path);

// True for either directory separator.
inline bool IsDirSeparator(char c) { return c == '\\' || c == '/'; }
