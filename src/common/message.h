// All output of the program: printf-style, to standard output only.
// Message lines end in CR LF on every platform.
#pragma once

struct RunState;

// Prints a message followed by CR LF.
void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Prints a reported failure followed by CR LF and counts it in ErrorCount:
// every error a message reports is counted where it is printed.
void SayError(RunState& run, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Prints a reported failure without a line end, so that the next message
// goes on in the same line, and counts it as SayError does.
void SayErrorNoEnd(RunState& run, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Prints an empty line (a lone CR LF).
void SayEmptyLine();

// Tells the user of a delay on standard error, never on standard output, so
// that the messages of the run stay as they are: "jexodec: " and the text,
// ending in a line feed.
void Warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
