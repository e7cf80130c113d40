// All output of the program: printf-style, to standard output (standard
// error with -c, whose standard output carries the decoded bytes). Each
// message goes out in one write as it is made, also into a file or a pipe.
// Message lines end in CR LF on every platform. On a terminal, the control
// bytes of a message's text (names from the input may hold any) are shown
// escaped, so that they cannot act on the terminal; into a pipe or a file
// every byte goes out as it is.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

struct RunState;

// Prints a message followed by CR LF.
void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Prints a reported failure followed by CR LF and counts it in ErrorCount:
// every error a message reports is counted where it is printed. With
// --strict (RunState::Strict) it also goes to standard error, as
// "jexodec: TEXT" and a line feed.
void SayError(RunState& run, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Prints a reported failure without a line end, so that the next message
// goes on in the same line, and counts it as SayError does.
void SayErrorNoEnd(RunState& run, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Prints a success line (a file decoded, a part gathered) or a notice that
// is no error, as Say does; nothing with -q (RunState::Quiet).
void SayDone(const RunState& run, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Prints a failure that no counter counts ("No files found to match"), as
// Say does, and with --strict also on standard error as SayError does.
void SayFailure(const RunState& run, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Messages held back: the lines of a run whose files wait in the batch for
// their sync (scan/durable_batch.h) come out once those files are durable,
// in the order they were made, the files' own lines among them.
// HoldMessages keeps every message from then on, with the stream it goes to,
// instead of printing it. HeldMessages tells how many have been held since
// the program started, a mark in their order, and HeldMessageBytes how many
// bytes those not yet printed hold. PrintHeldMessages(mark) stops the
// holding, so that messages made from then on print at once, and prints the
// held ones before `mark` that are not printed yet (all of them with
// SIZE_MAX), those for one stream that follow one another in one write.
// DropHeldMessages forgets them unprinted. The status line and
// Warn are not held.
void HoldMessages();
size_t HeldMessages();
size_t HeldMessageBytes();
void PrintHeldMessages(size_t mark);
void DropHeldMessages();

// Sends every message from now on to standard error (-c).
void MessagesToStandardError();

// Prints an empty line (a lone CR LF).
void SayEmptyLine();

// Prints a line of the program's own text followed by a plain line feed:
// for --help and --version, whose output scripts and other tools read as
// other tools' (v=$(jexodec --version) holds no stray CR).
void SayLf(const char* text);

// A status line on standard error (the progress of a long decode), drawn in
// place of the one before it with a carriage return: only ever on a
// terminal. Any other output erases it first; ClearStatus erases it.
void ShowStatus(const char* text);
void ClearStatus();

// Tells the user of a delay on standard error, never on standard output, so
// that the messages of the run stay as they are: "jexodec: " and the text,
// ending in a line feed.
void Warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// `text` with each control byte (0x00-0x1F, 0x7F) written as a C-style
// escape: \e ESC, \a, \b, \t, \n, \v, \f, \r, and \ooo in three octal
// digits for the rest. Every other byte stays, a backslash too: the escapes
// only keep a name from acting on the terminal, and nobody reads them back,
// so a backslash needs no escape of its own.
// A line of the program's own text on standard error, ending in a line
// feed, as Warn writes it but without the program's name.
void WarnLine(const char* text);

std::string EscapeControlBytes(std::string_view text);
