#pragma once

struct RunState;

// Scans one sourcefile for trigger lines and decodes every encoded file in
// it. Returns 1 when the sourcefile cannot be opened, -1 when a DesFile
// cannot be created, -2 when an assembly file cannot be filled, 0 when the
// end of the sourcefile was reached.
int AutoDecode(RunState& run, const char* source_name);

// The same scan over standard input, which the messages name "-".
int AutoDecodeStandardInput(RunState& run);

// How the messages name standard input, as other Unix tools do.
constexpr const char kStandardInputName[] = "-";

// Buffer of one scanner read: at most 8191 characters.
constexpr int kScanLineBuffer = 8192;
