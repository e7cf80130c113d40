// Finds the end of one read and tells whether its text needs the cuts.
//
// A read ends after its first line feed. Its text is cut at a NUL, then at
// the line feed, then at its last carriage return; the common read holds no
// NUL and no carriage return, or only the one right before the line feed, and
// then the cut length follows from the line end alone. One pass finds both.
#pragma once
#include <cstddef>
#include <span>

#include "common/cpu_features.h"

// Returns the index of the first line feed in text[0..len), or len when there
// is none; call it lf. Sets *plain when text[0..lf) holds no NUL and no
// carriage return before text[lf - 1]. Every variant keeps this contract and
// reads nothing outside text[0..len).
using ScanLineFn = size_t (*)(const char* text, size_t len, bool* plain);

// The reference: one character at a time.
size_t ScanLineScalar(const char* text, size_t len, bool* plain);

// Portable: memchr for the line feed, then for a NUL and a carriage return.
size_t ScanLineMemchr(const char* text, size_t len, bool* plain);

// Every variant, best first; the reference last.
std::span<const KernelVariant<ScanLineFn>> ScanLineVariants();

// The variant in use: on the first call it becomes the best one this CPU runs.
extern DispatchedKernel<ScanLineFn> g_scan_line;

inline size_t ScanLine(const char* text, size_t len, bool* plain) { return g_scan_line(text, len, plain); }

// The length of a plain read's text after the cuts, its line feed at
// text[lf]: the line end alone is cut, with a carriage return right before it.
inline size_t PlainCut(const char* text, size_t lf) { return lf - (lf > 0 && text[lf - 1] == '\r'); }

// The length of a read's text after the cuts: up to its first NUL, then cut
// at its last line feed and after that at its last carriage return.
size_t CutLength(const char* text, size_t len);
