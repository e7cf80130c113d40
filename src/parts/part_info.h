// The part-info file NAME.DEC: the byte ranges a multipart file still lacks,
// one "first,last" line each, CR LF ended, ascending and disjoint, positions
// 1-based and inclusive. An empty part-info file marks a finished file.
#pragma once
#include <cstdint>
#include <string>

struct File;
struct RunState;

// The temporary part file of `info`: NAME.DEC -> NAME.DES.
std::string TempPartInfoName(const char* info);

// Opens the temporary part file `temp` for a new list, rewritten in place
// (FileOpenRewrite), and takes it off the run's spare files: whatever the
// update leaves in it stays as that update leaves it. nullptr on failure.
File* OpenNewList(RunState& run, const std::string& temp);

// Makes the new list from OpenNewList durable when the run syncs, then closes
// it. Returns 0 or the errno of the failed sync or close.
int CloseNewList(RunState& run, File* f);

// Puts the new list in `temp` in the place of `info` in one step
// (FileExchange): at every moment `info` holds the old list or the new one.
// `temp` then holds the old list, and is kept among the run's spare files,
// to be rewritten by the next part of the file. Returns 0 or errno.
int PutNewList(RunState& run, const std::string& temp, const char* info);

// Writes every list the run holds (PendingLists) to disk: each assembly file
// synced first, the list written into its NAME.DES and synced, then put in
// place by PutNewList, and the directory synced at the end (where the run
// syncs). The list on disk then holds every part received; a failure is
// reported and counted as the update's ("AddPart: Cannot write temporary
// part file", "AddPart: Cannot replace part-info file"), and leaves the old
// list in place, which then lags behind the parts received, never ahead.
void WritePartLists(RunState& run);

// True when the lists the run holds are due to be written before the end of
// the run: the oldest has waited a second, or many are held.
bool PartListsDue(const RunState& run);

// At the end of a run, with the output directory's lock held: removes the
// spare NAME.DES files. One that is gone already is no failure; any other
// failure is reported and counted as "AddPart: Cannot remove temporary part
// file (%s) [reason: %d]".
void RemoveSparePartFiles(RunState& run);

// Closes the NAME.DES of a list the run holds for `info`, unwritten, and
// forgets the list.
void DropPendingList(RunState& run, const char* info);

// Writes `info` afresh with the list `text`: written whole under NAME.DES
// (synced where the run syncs), then put in place by PutNewList; the
// directory is not synced. Returns 0, or the errno of the failure, with its
// message in *failure where `failure` is given ("AddPart: Cannot write
// temporary part file ..." or "AddPart: Cannot replace part-info file
// ..."), after which NAME.DEC is as it was and NAME.DES is removed.
int PutPartInfo(RunState& run, const char* info, const std::string& text, std::string* failure);

// Writes `info` afresh with the single range 1..file_size: written whole
// under NAME.DES, then put in place by PutNewList. Returns 0, or the errno
// of the failure, after which NAME.DEC is as it was and NAME.DES is removed.
int CreatePartInfo(RunState& run, const char* info, int64_t file_size);

// Measures the part-info file. Returns 0 with its length in *length, ENOENT
// when there is none, or the errno of another failure to open or measure it.
int MeasurePartInfo(const RunState& run, const char* info, int64_t* length);
