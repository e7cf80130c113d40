#include "decode/jexodecode.h"

#include <cstring>

#include "common/decimal.h"
#include "common/message.h"
#include "common/read_line.h"
#include "common/run_state.h"
#include "decode/crc32.h"
#include "decode/data_line.h"
#include "decode/hex_value.h"
#include "platform/file.h"

namespace {

// The state of one call; nothing of it outlives the call.
struct DecodeCall {
  RunState* run = nullptr;
  File* des = nullptr;
  LineReader* source = nullptr;
  Crc32 crc;
  // Counted in 64 bits: a count that wrapped at 2^31 could make a wrong size
  // pass its check.
  int64_t decoded = 0;
  // OutBuffer, with room for one more decoded read behind a block that is
  // not yet full: a read of 4096 characters yields at most 4096 bytes.
  unsigned char out[2 * kOutBufferSize];
  size_t fill = 0;
  char line[kDecoderLineBuffer];
};

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

int ReportWriteFailure(DecodeCall* c) {
  Say("Error in writing decoded file (code=%d)", LastError());
  c->run->ErrorCount++;
  return kDecodeWriteFailed;
}

// Single part: n bytes from the start of OutBuffer leave as one block write.
int EmptyOutBuffer(DecodeCall* c, size_t n) {
  Crc32Update(&c->crc, c->out, n);
  if (!FileWrite(c->des, c->out, n)) return ReportWriteFailure(c);
  c->fill -= n;
  if (c->fill > 0) std::memmove(c->out, c->out + n, c->fill);
  return kDecodeOk;
}

// Every full block leaves OutBuffer as soon as it is full.
int EmptyFullBlocks(DecodeCall* c) {
  while (c->fill >= static_cast<size_t>(kOutBufferSize)) {
    if (int r = EmptyOutBuffer(c, kOutBufferSize)) return r;
  }
  return kDecodeOk;
}

// Before an early return: the blocks already handed to the DesFile must be in
// it, and a write that fails now is the failure of one of those blocks.
// Returns false when it has reported that failure.
bool FlushHandedBlocks(DecodeCall* c) {
  if (FileFlush(c->des)) return true;
  ReportWriteFailure(c);
  return false;
}

// The checks of the end line, in the order size, CRC, length.
int CheckEndLine(DecodeCall* c, int32_t file_size) {
  RunState& run = *c->run;
  if (const char* size = std::strstr(c->line, "size=")) {
    if (DecimalValue(size + 5) != c->decoded) {
      Say("Corrupt Jexo binary - endsize mismatch");
      run.ErrorCount++;
      run.ErrorFileCount++;
      return kDecodeOk;
    }
  }
  const uint32_t calculated = Crc32Value(&c->crc);
  if (const char* crc = std::strstr(c->line, "crc32=")) {
    uint32_t included = HexValue(crc + 6);
    if (run.DebugMode) {
      Say("Included CRC: $%08lx - calculated CRC: $%08lx", static_cast<unsigned long>(included),
          static_cast<unsigned long>(calculated));
    }
    if (included != calculated) {
      SayNoEnd("Corrupt Jexo binary - CRC mismatch");
      run.ErrorCount++;
      run.ErrorFileCount++;
      return kDecodeOk;
    }
  }
  if (file_size != c->decoded) {
    Say("Corrupt Jexo binary - size mismatch");
    run.ErrorCount++;
    run.ErrorFileCount++;
    return kDecodeOk;
  }
  if (run.DebugMode) {
    Say("Jexodecoder: Job done. %ld bytes written. CRC: $%08lx ", static_cast<long>(c->decoded),
        static_cast<unsigned long>(calculated));
  }
  return kDecodeOk;
}

}  // namespace

int Jexodecode(RunState& run, File* des, LineReader* source, int32_t line_length, int32_t file_size,
               int32_t part_number) {
  (void)part_number;
  DecodeCall call;
  DecodeCall* c = &call;
  c->run = &run;
  c->des = des;
  c->source = source;
  if (run.DebugMode) Say("Jexodecoder started...");
  Crc32Reset(&c->crc);

  for (;;) {
    int len = ReadLine(source, c->line, kDecoderLineBuffer);
    if (len < 0) {
      if (!FlushHandedBlocks(c)) return kDecodeWriteFailed;
      Say("Unexpected eof in Jexo-encoded file");
      run.ErrorCount++;
      return kDecodeUnexpectedEnd;
    }
    if (StartsWith(c->line, "=jend ")) break;
    if (StartsWith(c->line, "=jbegin ")) {
      if (!FlushHandedBlocks(c)) return kDecodeWriteFailed;
      Say("Unexpected =jbegin in Jexo-encoded file");
      run.ErrorCount++;
      return kDecodeUnexpectedEnd;
    }
    if (run.DebugMode && len < line_length) Say("Last line.");
    bool dangling_escape;
    size_t n = DecodeDataLine(reinterpret_cast<const unsigned char*>(c->line), static_cast<size_t>(len),
                              c->out + c->fill, &dangling_escape);
    c->fill += n;
    c->decoded += static_cast<int64_t>(n);
    if (int r = EmptyFullBlocks(c)) return r;
    if (dangling_escape) return FlushHandedBlocks(c) ? kDecodeBadLine : kDecodeWriteFailed;
  }

  if (run.DebugMode) Say("Endline (%ld bytes): %s", static_cast<long>(c->decoded), c->line);
  if (c->fill > 0) {
    if (int r = EmptyOutBuffer(c, c->fill)) return r;
  }
  if (!FlushHandedBlocks(c)) return kDecodeWriteFailed;
  return CheckEndLine(c, file_size);
}
