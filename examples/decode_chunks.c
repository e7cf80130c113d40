/*
 * decode_chunks: decodes the Jexo-encoded files in a text file through
 * libjexo's push decoder, reading it in chunks of 64 KiB, and prints what the
 * decoder reports. The decoded bytes are counted and their CRC-32 taken, not
 * written anywhere; everything goes to standard output.
 *
 *   cc -std=c99 decode_chunks.c $(pkg-config --cflags --libs jexo) -o decode_chunks
 *   ./decode_chunks post.txt
 *
 * Exit status: 0 when the input was read to its end (whatever it held), 1
 * when the decoded bytes disagree with the decoder's header, 2 after a usage
 * or read error.
 */
#include <jexo.h>

#include <inttypes.h>
#include <stdio.h>

#define CHUNK (64 * 1024)

static unsigned char in[CHUNK];
static unsigned char out[CHUNK];

static const char *verdict(jexo_check check) {
  return check == JEXO_CHECK_PASS ? "pass" : check == JEXO_CHECK_FAIL ? "fail" : "none";
}

/* What one event says. `bytes` and `crc` are the count and the CRC-32 of the
 * bytes this file has given so far; returns 0 when they disagree with the
 * header at its end. */
static int report(const jexo_decoder *d, jexo_result r, uint64_t bytes, uint32_t crc) {
  const jexo_header *h = jexo_decoder_header(d);
  switch (r) {
    case JEXO_BEGIN:
      printf("begin: %s, size %" PRId64 ", line %" PRId32, h->name, h->size, h->line);
      if (h->part != 0) printf(", part %" PRId32, h->part);
      printf("\n");
      return 1;
    case JEXO_PART:
      printf("part: bytes %" PRId64 " to %" PRId64 "\n", h->begin, h->end);
      return 1;
    case JEXO_END:
      printf("end: %" PRIu64 " bytes, crc32 %08" PRIx32 "; size %s, crc %s, length %s\n", h->decoded, h->crc,
             verdict(h->size_check), verdict(h->crc_check), verdict(h->length_check));
      if (bytes != h->decoded || crc != h->crc) {
        printf("the bytes given (%" PRIu64 ", crc32 %08" PRIx32 ") are not those of the header\n", bytes, crc);
        return 0;
      }
      return 1;
    default:
      printf("error: %s, at input byte %" PRIu64 "\n", jexo_result_name(r), jexo_decoder_offset(d));
      return 1;
  }
}

int main(int argc, char **argv) {
  FILE *f;
  jexo_decoder *d;
  uint64_t bytes = 0;
  uint32_t crc = 0;
  int status = 0, finished = 0;

  if (argc != 2) {
    printf("usage: decode_chunks FILE\n");
    return 2;
  }
  f = fopen(argv[1], "rb");
  if (f == NULL) {
    printf("cannot open %s\n", argv[1]);
    return 2;
  }
  d = jexo_decoder_new(0);
  if (d == NULL) {
    printf("jexo_decoder_new: no memory\n");
    fclose(f);
    return 2;
  }
  while (!finished) {
    size_t len = fread(in, 1, CHUNK, f), pos = 0;
    int last = len < CHUNK;
    if (last && ferror(f)) {
      printf("cannot read %s\n", argv[1]);
      status = 2;
      break;
    }
    for (;;) {
      size_t used = 0, written = 0;
      jexo_result r = jexo_decode_stream(d, in + pos, len - pos, &used, out, CHUNK, &written,
                                         last ? (unsigned)JEXO_FINISH : 0u);
      pos += used;
      bytes += written;
      crc = jexo_crc32(crc, out, written);
      if (r == JEXO_NEED_OUTPUT) continue;
      if (r == JEXO_NEED_INPUT) {
        if (last) {  /* the decoder promises JEXO_FINISHED instead */
          printf("the decoder asked for input behind the last\n");
          status = 1;
          finished = 1;
        }
        break;
      }
      if (r == JEXO_FINISHED) {
        printf("finished: %" PRIu64 " bytes of input\n", jexo_decoder_offset(d));
        finished = 1;
        break;
      }
      if (!report(d, r, bytes, crc)) status = 1;
      if (r == JEXO_BEGIN || jexo_result_ends_file(r)) {
        bytes = 0;
        crc = 0;
      }
    }
  }
  jexo_decoder_free(d);
  fclose(f);
  return status;
}
