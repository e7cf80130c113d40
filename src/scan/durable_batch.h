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
// A batch holds at most 64 files, 64 MiB as their trigger lines announce
// them, and files waiting for 100 ms; it is written out before any other
// message is printed (SetMessageGate), before any other final move, before
// the run waits for its input or lets the folder's lock go, and at the end
// of each output directory.
#pragma once

struct File;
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
// the directory synced once, and each file's messages printed in order.
void BatchFlush(RunState& run);

// Whether files wait in the batch.
bool BatchPending(const RunState& run);

// Writes the batch out when its oldest file has waited its time.
void BatchFlushIfDue(RunState& run);
