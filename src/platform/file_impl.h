// What the platform's file code shares between its own sources, and no
// other code includes: the File itself and the helpers that both the
// buffered reading and writing (file.cpp) and the opening of the program's
// own files (kept_file.cpp) use.
#pragma once
#include <cerrno>
#include <fcntl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"

namespace file_impl {

struct WriteAhead;

// Where a file the program keeps is reached: by its own name inside the
// run's output directory when that is open (dir >= 0), so that renaming or
// replacing the directory by its path cannot move the work elsewhere; by its
// whole path otherwise.
struct KeptName {
  int dir = AT_FDCWD;
  std::string name;
};

}  // namespace file_impl

struct File {
  int fd = -1;
  bool writable = false;
  std::unique_ptr<unsigned char[]> wbuf;  // allocated at the first write
  size_t wfill = 0;
  bool unnamed = false;  // from FileCreateUnnamed, not yet linked
  file_impl::KeptName own_name;  // the name FileCreateUnnamed had to create it under
  // The length that the open's own checks measured, until the first write:
  // FileLength right behind the open needs no second look.
  int64_t opened_length = -1;
  // A file that FileOpen opened for reading and found to be a regular file:
  // its length then. -1 for any other file.
  int64_t regular_length = -1;
  // A file from FileOpenRewrite: the bytes written from its start, where
  // the close cuts it, and its length when opened. -1 for any other file.
  int64_t rewrite_end = -1;
  int64_t rewrite_old_length = 0;
  // A file to be synced at its end (FileWriteBehind): the bytes written
  // since its writeback was last started.
  bool write_behind = false;
  size_t unstarted = 0;
  // A file written by a writer thread of its own (FileWriteAhead); nullptr
  // while every write is the caller's.
  file_impl::WriteAhead* ahead = nullptr;
  // The bytes WriteAll has written, from the open on.
  int64_t written = 0;
  // The bytes FileRead has read, from the open on: counted by the thread that
  // reads (the reader thread of a large input) and read by the one that
  // writes a file decoded from it, for what the rest of the input can hold.
  std::atomic<int64_t> read_total{0};
  // A file whose disk space is reserved a step ahead of its writes
  // (FileReserveAhead, platform/reserve_ahead.cpp): the input it is decoded
  // from and the input's read_total at its end, the length past which
  // nothing is reserved, and the blocks reserved from its start. `reserving`
  // ends at the first refusal; `guarded` while a stop signal is to give the
  // reservation back (platform/signals.cpp).
  const File* reserve_source = nullptr;
  int64_t reserve_source_end = 0;
  int64_t reserve_claim = 0;
  int64_t reserved = 0;
  bool reserving = false;
  bool guarded = false;
};

namespace file_impl {

// Sets errno and what LastError() returns.
void SetError(int e);

// The result of a system call that returns 0 on success: 0, or its errno,
// kept for LastError().
inline int CallResult(int rc) {
  if (rc == 0) return 0;
  const int e = errno;
  SetError(e);
  return e;
}

// The open(2) flags of a C-style mode; -1 for an unknown mode.
int ModeFlags(const char* mode, bool* writable);

// open(2) of a system path with O_CLOEXEC and mode 0666, retried after EINTR.
int OpenRetry(const std::string& path, int flags);

// A File of the open descriptor `fd`, nothing buffered.
File* NewFile(int fd, bool writable);

// Writes all of buf at the file's position, retrying after a short write or
// EINTR, and keeps the file's counts of what it wrote. Returns false after a
// failed write, with its errno in *err.
bool WriteAll(File* f, const unsigned char* buf, size_t n, int* err);

// The write buffer's size: the bytes one write of it hands to the system.
size_t WriteBufferSize();

// The writer thread of a file (platform/write_ahead.cpp). Start begins it;
// HandOver gives it the full write buffer, wbuf[0..wfill), and gives the file
// a free buffer with the `tail` bytes behind wfill at its start; Drain waits
// until everything handed over is written; Stop drains and ends the thread.
// HandOver and Drain return 0, or the errno of a failed write since the
// last call that returned one: the writes handed over behind a failed one
// are dropped.
void WriteAheadStart(File* f);
int WriteAheadHandOver(File* f, size_t tail);
int WriteAheadDrain(File* f);
void WriteAheadStop(File* f);

// The reservation ahead of the writes (platform/reserve_ahead.cpp).
// ReserveBeforeWrite, called by WriteAll before it writes `n` bytes, reserves
// the next step when the write would pass the blocks reserved; a refusal
// gives back what it may have left and ends the steps. GiveBackReserved, at
// the close, cuts the file at its length where blocks are reserved past it,
// and ends the stop signals' guard over it.
void ReserveBeforeWrite(File* f, size_t n);
void GiveBackReserved(File* f);

// The stop signals' guard (platform/signals.cpp) over the one file whose
// reservation they give back: GuardReservation(fd) names its descriptor (-1:
// none, before it is closed). Each write of it, and each reservation step,
// lies between GuardedWriteBegin and GuardedWriteEnd, so that the handler
// waits for one under way to land before it reads the length it cuts at; a
// write that would begin after the handler has begun waits for the end of the
// process instead.
void GuardReservation(int fd);
void GuardedWriteBegin();
void GuardedWriteEnd();

}  // namespace file_impl
