/*
 * A program built against the installed libjexo, as a user builds one: it
 * calls the library through jexo.h and exits non-zero when any result
 * is not the one promised. Valid C99 and C++ (consumer.cpp includes it).
 * It decodes a small encoded file, whole and in chunks of one byte.
 */
#include <jexo.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

#define EXPECT(cond)                                                \
  do {                                                              \
    if (!(cond)) {                                                  \
      printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #cond);     \
      failures++;                                                   \
    }                                                               \
  } while (0)

/* "hello" encoded, each byte plus 42. */
static const char kEncoded[] =
    "=jbegin line=128 size=5 name=hello.txt\r\n"
    "\x92\x8f\x96\x96\x99\r\n"
    "=jend size=5 crc32=3610a686\r\n";

static void check_decoder(void) {
  unsigned char out[64];
  size_t in_used = 0, out_written = 0, pos = 0, decoded = 0;
  size_t len = sizeof kEncoded - 1;
  jexo_header header;
  jexo_decoder *d;
  int ended = 0, calls = 0;

  EXPECT(jexo_decode(kEncoded, len, out, sizeof out, 0, &header, NULL, &out_written) == JEXO_OK);
  EXPECT(out_written == 5 && memcmp(out, "hello", 5) == 0);
  EXPECT(header.name_len == 9 && memcmp(header.name, "hello.txt", 9) == 0);
  EXPECT(header.size == 5 && header.crc == 0x3610a686u && header.crc_check == JEXO_CHECK_PASS);

  d = jexo_decoder_new(0);
  EXPECT(d != NULL);
  if (d == NULL) return;
  for (; calls < 1000; calls++) {  /* a decoder that stops moving ends the loop too */
    size_t give = pos < len ? 1 : 0;
    jexo_result r = jexo_decode_stream(d, kEncoded + pos, give, &in_used, out + decoded,
                                       sizeof out - decoded, &out_written, give ? 0u : (unsigned)JEXO_FINISH);
    pos += in_used;
    decoded += out_written;
    if (r == JEXO_FINISHED) break;
    if (r == JEXO_END) {
      const jexo_header *h = jexo_decoder_header(d);
      EXPECT(strcmp(h->name, "hello.txt") == 0 && h->decoded == 5 && h->size_check == JEXO_CHECK_PASS);
      ended = 1;
    }
    if (r < 0 || (r == JEXO_NEED_INPUT && give == 0)) {
      printf("jexo_decode_stream: %s\n", jexo_result_name(r));
      failures++;
      break;
    }
  }
  EXPECT(calls < 1000 && ended && decoded == 5 && memcmp(out, "hello", 5) == 0);
  jexo_decoder_free(d);
}

static int run_checks(void) {
  const char *version = jexo_version();
  EXPECT(version != NULL && strcmp(version, JEXO_VERSION_STRING) == 0);
  EXPECT(jexo_crc32(0, "123456789", 9) == 0xCBF43926u);
  EXPECT(jexo_crc32(jexo_crc32(0, "hel", 3), "lo", 2) == 0x3610a686u);
  EXPECT(jexo_crc32_combine(0xe50bf11bu, 0x559c4a9du, 2) == 0x3610a686u);
  EXPECT(strcmp(jexo_result_name(JEXO_ERR_UNEXPECTED_END), "unexpected end of input") == 0);
  EXPECT(jexo_result_ends_file(JEXO_END) && !jexo_result_ends_file(JEXO_NEED_INPUT));
  check_decoder();
  if (failures == 0) printf("libjexo %s: all checks passed\n", version);
  return failures == 0 ? 0 : 1;
}

#ifndef JEXO_CONSUMER_NO_MAIN
int main(void) { return run_checks(); }
#endif
