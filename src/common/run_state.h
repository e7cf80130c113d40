// The run-wide record: every member zero or empty at the start of a run.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/progress.h"
#include "jexo.h"
#include "platform/file.h"

// Every path the program forms holds at most this many characters.
constexpr size_t kMaxPath = 259;

struct File;

// The single files decoded but not yet named (scan/durable_batch.h).
struct DurableBatch;
struct DurableBatchFree {
  void operator()(DurableBatch* b) const;
};

// The list of a file in parts that the run has narrowed since it last wrote
// it to disk: the new list, and its NAME.DES, open to be rewritten in place.
// A list whose every line is one the program writes for a range, ascending
// and disjoint, is held as its ranges (parts/held_list.h), each part taking
// its range off in O(log n), and its text formed when it is written; any
// other list is held as its text.
struct PendingList {
  bool as_ranges = false;
  std::map<int64_t, int64_t> ranges;  // last -> first, when as_ranges
  std::string text;                   // otherwise
  File* des = nullptr;  // owned: closed when the list is written or dropped
};

// An assembly file kept open between the parts of its file while the run
// holds the output directory's lock (scan/open_assemblies.h): no other run
// can change it, nor its list, meanwhile.
struct OpenAssembly {
  std::string path;  // NAME.TMP
  FileHandle file;
  int64_t length = 0;       // its length, as measured when it was opened or made
  bool list_known = false;  // NAME.DEC is known to hold a list: no need to measure it
  uint64_t last_use = 0;    // the least recently used goes first
};

// The block of the part decoded last, kept for the next part of the run
// (decode/jexodecode.cpp takes it and gives it back): from malloc, freed with
// the run.
struct SparePartBlock {
  unsigned char* data = nullptr;
  int64_t size = 0;
  SparePartBlock() = default;
  SparePartBlock(SparePartBlock&& other) noexcept : data(other.data), size(other.size) {
    other.data = nullptr;
    other.size = 0;
  }
  SparePartBlock& operator=(SparePartBlock other) noexcept {
    std::swap(data, other.data);
    std::swap(size, other.size);
    return *this;
  }
  ~SparePartBlock() { std::free(data); }
};

struct RunState {
  // Counters of the summary.
  int32_t ErrorCount = 0;
  int32_t ErrorFileCount = 0;
  int32_t CorruptPartCount = 0;
  // Run settings, fixed before the first input file.
  int DebugMode = 0;
  std::string OutputDir;
  // The output directory, opened once when the run starts; every file the
  // run keeps and every final name is reached through it (-1: not open).
  int OutputDirHandle = -1;
  // Whether what the run reports as decoded, and what a list on disk records
  // as received, is synced to disk first; off with JEXODEC_SYNC=0.
  bool Sync = true;
  // Settings of the options: -q (no banner, no success lines), --strict
  // (errors on standard error too, an exit status that tells), --keep-case
  // (names keep the case announced), -c (single files to standard output).
  bool Quiet = false;
  bool Strict = false;
  bool KeepCase = false;
  bool ToStdout = false;
  // The encoded files met so far: trigger lines whose fields were read.
  int32_t EncodedFound = 0;
  // The files in parts that a part of this run went into, by the path of
  // their NAME.DEC, with their TargetName and FileSize: what --strict
  // reports as left incomplete at the end of the run.
  std::map<std::string, std::pair<std::string, int64_t>> TouchedParts;
  // Whether the run holds the output directory's lock now.
  bool DirLocked = false;
  // A list was removed from the output directory since it was last synced
  // on purpose: synced before the lock goes, so that a power loss cannot
  // bring back the list of a file that has its final name.
  bool DirSyncOwed = false;
  // The progress line of the encoded file being decoded.
  ProgressLine Progress;
  // Names derived from the last trigger line.
  std::string TargetBase;
  std::string TargetExt;
  std::string TargetName;
  // Fields of the last trigger line. Sizes and positions are 64-bit, so that
  // files of 2 GiB and more keep their true values.
  int64_t FileSize = 0;
  int32_t LineLength = 0;
  int32_t PartNumber = 0;
  // Byte range of the last part line, 1-based and inclusive.
  int64_t PartBegin = 0;
  int64_t PartEnd = 0;
  // The assembly file that this run began and has filled from its first
  // byte on with parts in order, so far up to InOrderNext - 1, and the CRC-32
  // of those bytes: when such a file completes, its CRC is known without
  // reading it back. Empty when no file is followed so.
  std::string InOrderAssembly;
  int64_t InOrderNext = 0;
  uint32_t InOrderCrc = 0;
  // The NAME.DES files that a part left holding the list before it, kept to
  // be rewritten by the next part of their file and removed at the end of
  // the run.
  std::set<std::string> SparePartFiles;
  // The lists narrowed since they were last written, by the path of their
  // NAME.DEC, and since when the oldest of them waits: they are written
  // together, after the assembly files are synced, at least once a second,
  // before a final move and at the end of the run.
  std::map<std::string, PendingList> PendingLists;
  std::chrono::steady_clock::time_point PendingSince;
  // The assembly files kept open between their parts, at most a few, and
  // the count of their uses, which orders them.
  std::vector<OpenAssembly> OpenAssemblies;
  uint64_t OpenAssemblyUses = 0;
  // A part declared longer than this is held in an unnamed file in the
  // output directory while it is decoded, not in memory (decode/out_buffer.h).
  int64_t PartMemoryMax = int64_t{64} << 20;
  // How long decoded files may wait in the batch for their sync and names
  // (scan/durable_batch.h): a slow input holds none back for long.
  std::chrono::milliseconds BatchWaitMax{100};
  // The single files in flight: synced, named and reported together.
  std::unique_ptr<DurableBatch, DurableBatchFree> Batch;
  // Memory kept from one decode for the next.
  SparePartBlock SparePart;
  // The library's decoder, made at the first encoded file and reset for
  // each one after.
  struct DecoderFree {
    void operator()(jexo_decoder* d) const { jexo_decoder_free(d); }
  };
  std::unique_ptr<jexo_decoder, DecoderFree> Decoder;
};

// The output directory as messages name it: "." for the current one.
inline const char* OutputDirShown(const RunState& run) { return run.OutputDir.empty() ? "." : run.OutputDir.c_str(); }
