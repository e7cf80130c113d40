// The multipart path of AutoDecode: the parts of one file, found in any
// order in any number of sourcefiles and runs, are gathered in the assembly
// file NAME.TMP (FileSize bytes, 0xFF where nothing has arrived) while the
// part-info file NAME.DEC lists what is still missing.
#pragma once

#include "platform/file.h"
#include "scan/auto_decode.h"

struct RunState;
struct DecodePaths;
struct DecodeResult;

// What the preparation decided.
enum : int {
  kPrepareDecode = 0,  // the assembly file is open in *des: decode the part
  kPrepareSkip = 1,    // the part is skipped; the scan goes on after the trigger line
  // AutoDecode returns these two, with the sourcefile closed:
  kPrepareNoAssembly = kAutoDecodeNoDesFile,     // the assembly file cannot be created
  kPrepareFillFailed = kAutoDecodeFillFailed,    // the assembly file cannot be filled
};

// Meets what lies on disk for the part's name and prepares the assembly file:
// one on disk, open in *des, or one that the batch keeps (scan/durable_batch.h)
// in *batched, for a file of which nothing stands on disk yet.
int PrepareAssembly(RunState& run, const DecodePaths& paths, FileHandle* des, File** batched);

// After a part's decode with `reason`: follows the CRC of an assembly that
// this run fills in order (RunState::InOrderAssembly), or stops following it
// when the part was written elsewhere.
void NoteDecodedPart(RunState& run, const DecodePaths& paths, int reason, const DecodeResult& result);

// After a part was decoded (result 0) and the assembly file closed, or kept
// by the batch (`batched`, else null): takes its range off the list and, when
// nothing is missing any more, moves the assembly file to TargetName, or
// leaves it to the batch to name, once checked against the whole file's
// CRC-32 where the part that completed it gave one.
void CompleteAssembly(RunState& run, const DecodePaths& paths, const char* source_name, File* batched,
                      const DecodeResult& result);
