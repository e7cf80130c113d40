// The files the program itself keeps (DECODE.TMP, NAME.TMP, NAME.DEC,
// NAME.DES and the final names): opened only when they are what the program
// made them, created without a name until they are complete, named, renamed
// and removed. Once open they are read and written as any File (see
// platform/file.h). Every function that fails leaves the C library's errno
// of the failed call for LastError().
//
// They are named by a path in the output directory and reached through
// `dir`, the run's handle of that directory (see platform/output_dir.h), by
// the path's last component: what a rename or a replacement of the directory
// by its path does mid-run cannot move them. With dir -1 the whole path is
// used.
#pragma once
#include <memory>

#include "platform/file.h"

// Opens `path` like FileOpen, for a file that the program itself keeps: only
// a regular file with a single link is taken. The open never follows a
// symbolic link and never waits on a FIFO or device; "wb" and "w+b" empty
// the file only after these checks. Anything else fails: ELOOP for a link,
// EISDIR for a directory, EMLINK for a file with further links, EINVAL for
// any other kind of file. Returns nullptr on failure.
File* FileOpenRegular(int dir, const char* path, const char* mode);

// Opens `path` for writing, created when absent, to be rewritten in place: a
// file the program keeps, taken only as FileOpenRegular "wb" takes it, but not
// emptied. It is written from the start, in order (FileWrite alone); FileClose
// cuts it at the length written before it closes, and a failure of that cut is
// the close's. Rewriting a file in place spares the file system the work that
// emptying it or renaming another file over it costs. Returns nullptr on
// failure.
File* FileOpenRewrite(int dir, const char* path);

// Creates an empty file, open for reading and writing, that is to become
// `path` but shows under no name yet (it lies in the directory of `path`,
// and vanishes at close unless FileLink names it). Where the file system
// cannot hold a file without a name, `path` itself is created, and only if
// no file of that name exists (EEXIST otherwise). Returns nullptr on failure.
File* FileCreateUnnamed(int dir, const char* path);

// Creates a file of no name in the directory `dir` (with -1 the directory
// `dir_path`, "" for the current one), open for reading and writing, for
// bytes on their way to another file: it never gets a name (O_EXCL), so it
// vanishes at its close, whatever stops the run. Where the file system
// cannot hold a file without a name it fails (EOPNOTSUPP, EISDIR or EINVAL)
// and makes none. Returns nullptr on failure.
File* FileCreateScratch(int dir, const char* dir_path);

// Creates an empty file without a name in the directory of `path`
// (O_TMPFILE), open for reading and writing, as FileCreateUnnamed does, but
// never under a name: where the file system cannot hold one, it fails
// (EOPNOTSUPP, EISDIR or EINVAL). FileLink names it. Returns nullptr on
// failure.
File* FileCreateNameless(int dir, const char* path);

// Whether the error of a failed FileCreateNameless or FileCreateScratch
// says that the file system holds no file without a name (EOPNOTSUPP,
// EISDIR or EINVAL), rather than that this one could not be made.
bool NamelessRefused(int err);

// True when nothing stands under `path`: its look-up, which follows no link,
// fails with ENOENT. False when anything does, or the look-up fails otherwise.
bool FileIsAbsent(int dir, const char* path);

// Gives a file from FileCreateUnnamed its name `path`, never replacing an
// existing file (EEXIST). Returns 0 or errno.
int FileLink(int dir, File* f, const char* path);

// Closes a file from FileCreateUnnamed that is not wanted, dropping what is
// buffered: before FileLink it leaves no name behind, also where the file
// system made it under its name from the start.
void FileDiscard(File* f);

// An owner of a file from FileCreateUnnamed that discards it when it goes
// out of scope, until FileLink has named it, when release() hands it on to a
// FileHandle.
struct FileDiscarder {
  void operator()(File* f) const { FileDiscard(f); }
};
using UnnamedFile = std::unique_ptr<File, FileDiscarder>;

// FileSync of the file that the program keeps under `path` in `dir`, opened
// for it as FileOpenRegular "rb" opens it, then closed. Returns 0 or the
// errno of the failed open, sync or close.
int FileSyncKept(int dir, const char* path);

// Deletes a file. Returns 0 or errno.
int FileRemove(int dir, const char* path);

// Renames `from` to `to`, replacing `to` if it exists. Returns 0 or errno.
int FileRenameReplace(int dir, const char* from, const char* to);

// Swaps the files named `a` and `b` in one step (RENAME_EXCHANGE): `b` names
// the file that was `a`, and `a` the one that was `b`. Where the file system
// refuses the swap, or no file `b` exists, `a` is renamed over `b` instead,
// and then no longer exists. Either way `b` names one whole file at every
// moment, the old or the new. Returns 0 or errno.
int FileExchange(int dir, const char* a, const char* b);

// Renames `from` to `to` only when no file named `to` exists: EEXIST when
// one does. Never replaces a file. Returns 0 or errno.
int FileRenameNoReplace(int dir, const char* from, const char* to);
