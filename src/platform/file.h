// Files as the decoder sees them: opened with a C-style mode, read in
// blocks, written in blocks through a buffer of the layer's own, positioned
// from the start. The program's own files are opened, named and renamed
// through platform/kept_file.h. Every function that fails leaves the C
// library's errno of the failed call for LastError().
//
// Writes are buffered. A failed write of the buffer is reported by the call
// that needed it: a FileWrite, FileFlush or FileSeek, never silently at close.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

struct File;

// Opens `path` ('\' counts as '/') with "rb", "wb", "r+b" or "w+b".
// A directory is refused with EISDIR. Returns nullptr on failure.
File* FileOpen(const char* path, const char* mode);

// Opens standard input for reading, as "rb" opens a file: through a
// descriptor of its own, so that closing it leaves standard input open. A
// directory is refused with EISDIR, a closed standard input fails with EBADF.
File* FileOpenStandardInput();

// Opens standard output for writing a decoded file to it in order (-c):
// through a descriptor of its own, so that closing it leaves standard output
// open. Nothing is asked of it but writes: no sync, no seek, no length. A
// closed standard output fails with EBADF.
File* FileOpenStandardOutput();

// Marks a file that is to be synced when it is complete: while it is
// written, the system is asked every few MiB to start writing it to disk,
// without waiting, so that the sync at its end has little left to wait for.
void FileWriteBehind(File* f);

// Has the file's full write buffers written by a writer thread of its own
// while the caller fills the next: FileCommitBlocks hands a full buffer over
// and goes on. A failed write is returned by the next call that hands a
// buffer over or flushes, and every write behind it is dropped, so that the
// file holds what it would hold had the caller written and stopped at the
// failure. Every other call waits for the thread to have written what it was
// handed first. For large files only: the thread costs its start and three
// write buffers in place of one.
void FileWriteAhead(File* f);

// Reserves the disk blocks of a file written in order from its start, one
// step (kReserveStep) ahead of its writes, without changing its length
// (fallocate, FALLOC_FL_KEEP_SIZE), so that the file system lays it out in
// large runs rather than write by write. At most one step lies past the
// file's end at any moment, and no step reaches past `claim` bytes, past
// what the rest of `source` can decode to (a read character decodes to at most
// one byte: its length less the position read so far), or past the room the
// file system has left. A source that is no regular file (a pipe, a FIFO)
// tells no length and gets nothing reserved. A refused step gives back what
// it may have left (a full file system keeps what it could reserve) and ends
// the steps. The close, and a stop signal (TrimReservationOnStopSignals,
// platform/signals.h), give back what lies past the file's end. `source`
// must stay open until `f` is closed.
constexpr int64_t kReserveStep = 32 << 20;
void FileReserveAhead(File* f, const File* source, int64_t claim);

// Asks the system to start writing the `n` bytes at `offset` to disk,
// without waiting (what is buffered is not written out by it): for bytes that
// a sync is to take later, among others that it is not to write yet.
void FileStartWriteback(File* f, int64_t offset, int64_t n);

// Writes out what is buffered and makes the file's data durable
// (fdatasync): a power loss after it cannot take them. Returns 0 or errno.
int FileSync(File* f);

// Writes out what is buffered, as FileFlush does, and lets the write buffer
// go (to the session, for the next file that writes): for a file that stays
// open, written to the end, while others are written. Returns true on
// success.
bool FileReleaseBuffer(File* f);

// Flushes what is buffered and closes. Returns 0, or the errno of the first
// failure (a failed flush or close). The File is gone in every case.
int FileClose(File* f);

// An owner of a File that closes it with FileClose when it goes out of
// scope, ignoring the result. Where the close's result matters, release()
// and FileClose by hand.
struct FileCloser {
  void operator()(File* f) const { FileClose(f); }
};
using FileHandle = std::unique_ptr<File, FileCloser>;

// Reads up to `n` bytes at the current position. Returns the number read,
// 0 at the end of the file, -1 on a read error.
long FileRead(File* f, void* buf, size_t n);

// True when a read of `f` would wait: it is a pipe, a FIFO, a terminal or a
// socket, and nothing is there to be read now. A regular file, an error and
// the end of the input do not wait.
bool FileReadWouldWait(const File* f);

// The length of a regular file that FileOpen opened for reading, as the open
// found it; -1 for any other file: one opened for writing, a FIFO or a device,
// and standard input whatever it is (it is read as a stream, as it comes).
// Reads of such a file never wait for a writer.
int64_t FileRegularLength(const File* f);

// Writes one item of `n` bytes. Returns true when the item was written (into
// the buffer or the file), false when a write to the file failed.
bool FileWrite(File* f, const void* buf, size_t n);

// Writes out the buffer. Returns true on success.
bool FileFlush(File* f);

// Writes `n` bytes of the value `byte` behind what is buffered, in writes of
// the buffer's size. Returns true when all were written; false after a
// failed write, with what was written before it left in the file.
bool FileFill(File* f, unsigned char byte, int64_t n);

// Writes `n` bytes from buf behind what is buffered (which goes out first)
// straight to the file, in as few writes as the system takes. Returns true
// when all were written.
bool FileWriteThrough(File* f, const void* buf, size_t n);

// Writes the `n` bytes of buf at `offset` from the start (pwrite, after what
// is buffered goes out), in as few writes as the system takes, leaving the
// file's position where it was: one system call for a part written into its
// assembly. Returns true when all were written; a negative offset fails with
// EINVAL.
bool FileWriteAt(File* f, int64_t offset, const void* buf, size_t n);

// Copies the first `n` bytes of `from` (read from its start, wherever its
// position stands) to `to` at its position, behind what is buffered (which
// goes out first): within the system where it can (copy_file_range), else
// in reads and writes of the write buffer's size, through `to`'s own
// buffer. For a file written at its positions, not one from
// FileOpenRewrite. Returns true when all were copied; false after a failed
// read or write (EIO where `from` ends early), with what was copied before
// it left in `to`.
bool FileCopyFrom(File* to, File* from, int64_t n);

// Decoding straight into the write buffer: FileReserve gives the room
// behind what is buffered, up to the end of the buffer, FileRoom its size,
// never less than kFileReserveMax (FileReserve gives nullptr, EBADF, for a
// file not open for writing); the caller fills it and hands bytes over with
// FileCommitBlocks. FileCommitBlocks(f, n, block, keep) makes the first n
// bytes of the room part of the file as blocks of `block` bytes (the last may
// be shorter), one after the other, each exactly as FileWrite of it would
// (the buffer is written out first when a block would overfill it, and that
// write's failure is the call's), and keeps the `keep` bytes behind them,
// now at the start of the room that a following FileReserve returns. The
// room is never moved but there: it moves at most once per buffer written
// out.
constexpr size_t kFileReserveMax = 8192;
unsigned char* FileReserve(File* f);
size_t FileRoom(const File* f);
bool FileCommitBlocks(File* f, size_t n, size_t block, size_t keep);

// Sets the length of the file (ftruncate), after flushing. Returns true on
// success.
bool FileSetLength(File* f, int64_t length);

// Lays out the disk blocks of the file's first `length` bytes in one go
// (fallocate), after flushing, the file then at least that long: bytes
// written there afterwards cost the file system less than bytes that need
// new blocks, write by write. Returns true on success; a file system that
// cannot do it fails with its errno (EOPNOTSUPP), and nothing is changed.
bool FileAllocate(File* f, int64_t length);

// Positions at `offset` bytes from the start, after flushing. Returns true on
// success; a negative offset fails with EINVAL.
bool FileSeek(File* f, int64_t offset);

// The length of the open file, after flushing; -1 on failure.
int64_t FileLength(File* f);

// The errno of the last failed call of this layer, on the calling thread:
// errno itself is overwritten by any later call of the C library (a message
// printed between the failure and its report), so the layer keeps its own
// copy beside it. Like errno it is one value per thread, read right behind
// the call that failed, never an owner's state to be passed around.
int LastError();

// The write buffers of one run of the program, created when it starts. While
// a session lives, a file that closes leaves its write buffer in it for the
// next file that writes: a run of many small files takes and touches one
// buffer, not one per file. The session frees it when it ends. Without a
// session every file frees its buffer at its close. Sessions nest, the newest
// is used, and they end in the reverse order; a session serves the files of
// the thread that created it.
class FileSession {
 public:
  FileSession();
  ~FileSession();
  FileSession(const FileSession&) = delete;
  FileSession& operator=(const FileSession&) = delete;

  // The session in use on this thread; nullptr when there is none.
  static FileSession* Current();

  // The buffer of the file closed last, waiting for the next file (empty
  // when none waits): at most one, however many files have closed.
  std::unique_ptr<unsigned char[]> spare_buffer;

 private:
  FileSession* outer_;
};
