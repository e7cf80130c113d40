// Single files in flight together: a small single file is decoded into a
// file without a name in the output directory (O_TMPFILE)
// and waits in a batch. The batch's files are synced together from several
// threads, then given their names in order (a link, which never replaces a
// file), the directory is synced once, and only then is each file's
// success line printed, in order. A file that cannot have its name (it
// exists already, it is refused, its sync failed) becomes DECODE.TMP
// instead, as it would have stayed there, so that every run leaves the
// folder as one that decodes each file through DECODE.TMP in turn.
//
// Files in parts join it too, where the run syncs: the new assembly of a
// small file whose list and assembly file stand nowhere yet is made without
// a name, its list held in the batch, and its parts decoded into it; once
// complete it waits for its sync and its final name as a single file does.
// One that is not complete when the batch is written out, or cannot have its
// final name, gets what the run would have made of it: its list NAME.DEC,
// synced, then its assembly file NAME.TMP, which the run goes on with as
// with any other.
//
// A batch holds at most 64 files, 64 MiB as their trigger lines announce
// them, files waiting for 100 ms, and 1 MiB of held messages. The messages made while files wait
// are held (HoldMessages) and printed when the batch is written out, in
// their order, each file's own lines among them where its final move would
// have printed them. It is written out before any other final move, before
// the run waits for its input or lets the folder's lock go, and at the end
// of each output directory.
#pragma once
#include <cstdint>

#include "platform/file.h"

struct RunState;
struct DecodePaths;

// Whether the single file of the trigger line just read may join the batch:
// the run decodes into an output directory of its own handle, prints no
// debug lines, and the file's announced size is below that of a file with a
// writer thread. Asks nothing of the disk. Where the run does not sync, the
// batch holds one file, named as soon as it is decoded: a file without a
// name and its link cost less than DECODE.TMP and a rename.
bool BatchTakes(const RunState& run);

// The DesFile of a single file that joins the batch: a file without a name
// in the output directory. nullptr when the file is to go through
// DECODE.TMP as ever: DECODE.TMP stands there already (a failed decode
// before it, which its open empties), or no file without a name can be made
// there (the open of DECODE.TMP then says why, as ever).
File* BatchOpenDesFile(RunState& run, const DecodePaths& paths);

// After a decode into such a file that succeeded: writes out what it
// buffers and adds it to the batch, which then names, syncs and reports it;
// writes the batch out when it is full. A failed write is reported as a
// failed decode's ("Error in writing decoded file (code=%d)") and returns
// the decoder's result for it, the file kept as DECODE.TMP; else kDecodeOk.
int BatchAdd(RunState& run, File* des, const DecodePaths& paths, const char* source_name);

// A decode into such a file that failed: the batch is written out first,
// and the file becomes DECODE.TMP, with what the decoder wrote, and is
// closed.
void BatchKeepAsDecodeTmp(RunState& run, File* des, const DecodePaths& paths);

// Writes the batch out: every file's data synced, the names given in order,
// the lists and NAME.TMP of assemblies that get no final name, the directory
// synced once, and the held messages printed in order, each file's own
// among them.
void BatchFlush(RunState& run);

// Whether a new assembly for the file in parts of the trigger line just read
// may be made in the batch: the run syncs, decodes into an output directory
// of its own handle, prints no debug lines, and the file is not empty and
// smaller than a file with a writer thread. Asks nothing of the disk.
bool BatchTakesAssembly(const RunState& run);

// A new assembly in the batch, for a file of which neither the list nor the
// assembly file stands on disk: an empty file without a name in the output
// directory, for the caller to fill and decode parts into (the batch keeps
// it), its list naming the whole file missing. nullptr when none can be
// made there: the assembly is then made on disk as ever.
File* BatchNewAssembly(RunState& run, const DecodePaths& paths);

// Forgets a new assembly of the batch that could not be filled.
void BatchDropAssembly(RunState& run, const DecodePaths& paths);

// The batch's assembly file for `paths` and its size, to decode a part into
// (the batch keeps it, whatever becomes of the part); nullptr when it has
// none. Where an assembled file of that name waits in the batch, the batch
// is written out first, so that the part meets what is on disk after it.
File* BatchFindAssembly(RunState& run, const DecodePaths& paths, int64_t* length);

// After a part's decode into the batch's assembly for `paths`, whatever
// became of it: kStillInBatch where the batch keeps it; kNowOnDisk where the
// batch was written out meanwhile (the run waited for its input in the
// middle of the part), the assembly file then standing as NAME.TMP beside
// its list, handed back in *des, for the part to go on as one of a file on
// disk; kAssemblyLost where it could not be given its list or its name,
// which was reported, and is gone.
enum { kStillInBatch, kNowOnDisk, kAssemblyLost };
int BatchReturnAssembly(RunState& run, const DecodePaths& paths, FileHandle* des);

// Takes a part's range first..last off the list of the batch's assembly for
// `paths`, as AddPart takes it off a held list: the number of ranges left, 0
// when none would be (the list then as it was), -1 when the batch has no
// such assembly.
int BatchNarrowList(RunState& run, const DecodePaths& paths, int64_t first, int64_t last);

// After the last part of the batch's assembly for `paths`: it waits in the
// batch for its sync and its final name TargetName, reported as the final
// move of an assembled file reports it; where the name cannot be given it
// keeps NAME.TMP and its list of the last range, as the run leaves it.
void BatchAddAssembled(RunState& run, const DecodePaths& paths);

// Whether files wait in the batch.
bool BatchPending(const RunState& run);

// Writes the batch out when its oldest file has waited its time, or the
// messages held with it have grown large.
void BatchFlushIfDue(RunState& run);
