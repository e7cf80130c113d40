// Many data reads decoded in one call: the decoder's common case.
//
// The decoder takes its input one read at a time: at most 4096 characters,
// ending after a line feed. Most reads are plain data lines, and for a run of
// them the bytes come out the same whether each read is decoded on its own or
// the run at once. DecodePlainReads decodes the run of plain reads at the start
// of a stretch of input, so that finding each line end, cutting it and
// decoding it take one pass and no call per read.
//
// A read is plain when
// - its line feed lies within the stretch and the read, line feed included,
//   holds at most kPlainReadMax characters;
// - its text (the read without the line feed and without a carriage return
//   right before it) holds no NUL and no other carriage return;
// - it begins with neither "=jend " nor "=jbegin ", which end the data, nor
//   with two dots;
// - its text does not end in an escape that escapes nothing (decoding it
//   leaves no dangling escape).
// A plain read's bytes are DecodeDataLine's bytes of its text.
#pragma once
#include <cstddef>
#include <span>

#include "common/cpu_features.h"
#include "common/format.h"

// The longest read of the decoder, line feed included.
constexpr size_t kPlainReadMax = kDecoderLineBuffer - 1;

// True when a read whose text is text[0..cut) is not plain by its start: it
// begins with "=jend " or "=jbegin ", which end the data, or with two dots.
inline bool StartEndsRun(const unsigned char* text, size_t cut) {
  return HasPrefix(text, cut, kEndPrefix) || HasPrefix(text, cut, kTriggerPrefix) || HasPrefix(text, cut, "..");
}

// Decodes the plain reads at the start of text[0..len) into out, one after
// the other, and stops before the first read that is not plain or that would
// take the characters consumed beyond `room`. Returns the number of
// characters consumed (whole reads, line feeds included) and sets *decoded to
// the number of bytes written to out (never more than the characters
// consumed). Every variant keeps this contract, reads nothing outside
// text[0..len) and writes nothing outside out[0..room); it may leave junk in
// out behind the *decoded bytes.
using DecodePlainReadsFn = size_t (*)(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                                     size_t* decoded);

// The reference: each read found and checked by the portable line scan
// (ScanLineMemchr), as the line reader finds and checks it, and decoded on
// its own by the reference data-line decoder. Portable code only, so that
// the variants are checked against code that no CPU feature changes.
size_t DecodePlainReadsScalar(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                             size_t* decoded);

// The reference's loop on the line scan and data line decoder in use: the
// vector variants' way through their last reads, near the end of a stretch
// or of the room, where they cannot load a whole step.
size_t DecodePlainReadsTail(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                            size_t* decoded);

// Every variant, best first; the reference last.
std::span<const KernelVariant<DecodePlainReadsFn>> DecodePlainReadsVariants();

// The variant in use: on the first call it becomes the best one this CPU runs.
extern DispatchedKernel<DecodePlainReadsFn> g_decode_plain_reads;

inline size_t DecodePlainReads(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                              size_t* decoded) {
  return g_decode_plain_reads(text, len, out, room, decoded);
}

// DecodePlainReads with the CRC-32 of the bytes it gives: *state, a CRC
// register (Crc32::state), goes on over out[0..*decoded). A variant may fold
// the bytes in as it makes them, so that the CRC costs little beside the
// decode.
using DecodePlainReadsCrcFn = size_t (*)(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                                         size_t* decoded, uint32_t* state);

// The reference: the decode, then the CRC of its bytes, each on the kernel
// in use.
size_t DecodePlainReadsThenCrc(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                               size_t* decoded, uint32_t* state);

std::span<const KernelVariant<DecodePlainReadsCrcFn>> DecodePlainReadsCrcVariants();

extern DispatchedKernel<DecodePlainReadsCrcFn> g_decode_plain_reads_crc;

inline size_t DecodePlainReadsCrc(const unsigned char* text, size_t len, unsigned char* out, size_t room,
                                  size_t* decoded, uint32_t* state) {
  return g_decode_plain_reads_crc(text, len, out, room, decoded, state);
}
