#pragma once
#include <cstdint>

#include "common/format.h"

struct RunState;

// Results of AutoDecode. There are no others.
enum : int {
  kAutoDecodeDone = 0,         // the end of the sourcefile was reached
  kAutoDecodeNoSource = 1,     // the sourcefile cannot be opened
  kAutoDecodeNoDesFile = -1,   // a DesFile cannot be created; the rest is unread
  kAutoDecodeFillFailed = -2,  // an assembly file cannot be filled; the rest is unread
};

// A single file announced at least this large is written by a thread of
// its own while it is decoded; one below it may wait in the batch of small
// files (scan/durable_batch.h).
constexpr int64_t kWriteAheadMin = 8 << 20;

// Reports and counts "AutoDecode: Cannot create DesFile (PATH)", for
// DECODE.TMP or an assembly file. Returns kAutoDecodeNoDesFile.
int CannotCreateDesFile(RunState& run, const char* path);

// Scans one sourcefile for trigger lines and decodes every encoded file in
// it. Returns one of the results above.
int AutoDecode(RunState& run, const char* source_name);

// The same scan over standard input, which the messages name "-".
int AutoDecodeStandardInput(RunState& run);

// At the end of a run, after its last sourcefile: writes the part lists the
// run still holds, removes its spare NAME.DES files, both under the output
// directory's lock, and releases the lock.
void AutoDecodeFinish(RunState& run);

// How the messages name standard input, as other Unix tools do.
constexpr const char kStandardInputName[] = "-";

