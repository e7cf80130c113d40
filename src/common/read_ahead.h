// The reader stage: a thread that reads a large regular input ahead of the
// decoder, into a ring of a few large blocks (slots), while the decoder works
// on the block before them.
//
// The thread reads the input exactly as the line reader itself would, in
// reads of kLineReaderBlock bytes one after the other, and stops at the first
// read that ends the input: one that returns nothing, or one that fails,
// whose errno it keeps with the bytes read before it. The consumer takes the
// blocks in order, so that every byte and a read error's place in the input
// are what the line reader's own reads would have found.
//
// Only a regular file is read ahead: its reads never wait for a writer, so
// stopping the thread never waits long either.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/read_line.h"

struct File;
struct ReadAhead;

// The reads of kLineReaderBlock that fill one slot (256 KiB), and the slots
// of the ring: the thread reads up to three slots ahead of the one the
// decoder is at work on. Slots of 1 MiB measured no faster, and cost 3 MiB
// more memory and more of the first touches of the ring's pages.
constexpr size_t kReadAheadSlotData = 2 * kLineReaderBlock;
constexpr size_t kReadAheadSlots = 4;

// Starts the thread that reads `file` from its current position on. Returns
// nullptr when no thread can be started; nothing has been read then.
ReadAhead* ReadAheadStart(File* file);

// A block of the input as the thread read it: `len` bytes at `data`, with
// kLineReaderMaxRead bytes of room before them that belong to the block too
// (for the start of a read that crosses into it). `len` is 0 once the input
// has ended, and `error` the errno of the read that ended it, 0 when the
// input simply came to its end.
struct ReadAheadBlock {
  char* data;
  size_t len;
  int error;
};

// Waits for the next block. The block taken before it stays the consumer's
// until ReadAheadGiveBack; once the input has ended, every call returns the
// end again at once.
ReadAheadBlock ReadAheadTake(ReadAhead* a);

// Gives the block taken before the last one back to the thread to read into.
void ReadAheadGiveBack(ReadAhead* a);

// Stops the thread wherever it is, waits for it and frees the ring.
void ReadAheadStop(ReadAhead* a);
