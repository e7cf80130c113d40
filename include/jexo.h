/*
 * jexo.h - libjexo, the Jexo decoder and encoder as a C library.
 *
 * The Jexo encoding carries a binary file inside a text message as a run of
 * lines: a trigger line ("=jbegin ... size=N line=L name=NAME"), for a part
 * of a file in parts a part line ("=jpart begin=B end=E"), data lines, and an
 * end line ("=jend size=N crc32=C" or "... pcrc32=P"). This library finds
 * those lines in text of any origin, turns the data lines back into bytes,
 * keeps their CRC-32 and checks the end line, exactly as the jexodec command
 * does (it decodes through this library). It also encodes, and offers the
 * CRC-32 on its fastest kernels.
 *
 * Conventions:
 *   - Every call returns at once; none prints, exits, aborts or throws.
 *   - Every object owns all of its state; it allocates when it is made and
 *     never after. Objects are not shared between threads without locking;
 *     any number of objects may be used on any number of threads at once.
 *   - Sizes and counts are 64-bit; a file may be larger than 4 GiB.
 *
 * Usable from C99 and C++. docs/library.md tells the whole contract.
 */
#ifndef JEXO_H
#define JEXO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* JEXO_API marks what the shared library exports; the build hides the rest. */
#if defined(JEXO_BUILDING_LIBRARY) && defined(__GNUC__)
#define JEXO_API __attribute__((visibility("default")))
#else
#define JEXO_API
#endif

#define JEXO_VERSION_MAJOR 1
#define JEXO_VERSION_MINOR 2
#define JEXO_VERSION_STRING "1.2"

/* The library's version as a string, "1.2": that of the library linked, which
 * may be newer than the header compiled against. */
JEXO_API const char *jexo_version(void);

/*
 * Result codes. Zero and the positive values are events of the decoder (the
 * push decoder returns one per call); the negative values are errors.
 */
typedef enum jexo_result {
  JEXO_OK = 0,            /* done: the whole-buffer call decoded its file */

  /* Events of the push decoder. */
  JEXO_NEED_INPUT = 1,    /* every byte given was taken; call again with more */
  JEXO_NEED_OUTPUT = 2,   /* the output is full; call again with more room */
  JEXO_BEGIN = 3,         /* a trigger line was read: its fields are in the header */
  JEXO_PART = 4,          /* a part line was read: begin and end are in the header */
  JEXO_LINE = 5,          /* with JEXO_LINE_EVENTS: a data read follows (its text) */
  JEXO_END = 6,           /* the end line was read and checked: the file or part ends */
  JEXO_ARTICLE_END = 7,   /* article mode: the line "." ended the article body */
  JEXO_FINISHED = 8,      /* with JEXO_FINISH: the last input has been taken */

  /* An encoded file that ends in error. The push decoder scans on behind it
   * for the next trigger line, as the jexodec command does. */
  JEXO_ERR_UNEXPECTED_END = -1,       /* the input (or the article) ended before the end line */
  JEXO_ERR_UNEXPECTED_BEGIN = -2,     /* a trigger line among the data lines (it is taken) */
  JEXO_ERR_MISSING_PART = -3,         /* a part's trigger line is not followed by a part line */
  JEXO_ERR_MISSING_PART_END = -4,     /* the part line has no "end=" */
  JEXO_ERR_MISSING_PART_BEGIN = -5,   /* the part line has no "begin=" */
  JEXO_ERR_DANGLING_ESCAPE = -6,      /* a read ends in an escape character */
  JEXO_ERR_PART_TOO_LONG = -7,        /* a part decodes to more bytes than its part line declares */
  JEXO_ERR_MISSING_NAME = -8,         /* a trigger line without "name=" (it is passed over) */
  JEXO_ERR_MISSING_SIZE = -9,         /* a trigger line without "size=" before "name=" */
  JEXO_ERR_MISSING_LINE = -10,        /* a trigger line without "line=" before "name=" */

  /* Errors of a call. */
  JEXO_ERR_NOT_FOUND = -11,           /* whole buffer: no trigger line in the input */
  JEXO_ERR_OUTPUT_TOO_SMALL = -12,    /* whole buffer: the output cannot hold the decoded bytes */
  JEXO_ERR_BAD_ARGUMENT = -13,        /* a null pointer, an option out of range, a name that cannot be encoded */
  JEXO_ERR_NO_MEMORY = -14            /* an object could not be made */
} jexo_result;

/* A short English text for a result code ("unexpected end of input", ...);
 * never NULL, static storage. */
JEXO_API const char *jexo_result_name(int result);

/* Non-zero for the codes after which an encoded file is over: JEXO_END and
 * every error of an encoded file (JEXO_ERR_UNEXPECTED_END to
 * JEXO_ERR_PART_TOO_LONG). */
JEXO_API int jexo_result_ends_file(int result);

/* The verdict of one check at the end line. */
typedef enum jexo_check {
  JEXO_CHECK_NONE = 0,  /* not made: its value is absent */
  JEXO_CHECK_PASS = 1,
  JEXO_CHECK_FAIL = 2
} jexo_check;

/*
 * What the lines of one encoded file say, and what decoding it found. Fields
 * of lines not yet read are 0. Decimal values are read as strtol reads them
 * (leading blanks, a sign, digits; 0 without digits), clamped to the range of
 * the field as the jexodec command clamps them; hexadecimal CRC values keep
 * their last eight digits.
 */
typedef struct jexo_header {
  /* The trigger line. `name` is the text behind "name=" to the end of the
   * line, as it stands: it may hold blanks, slashes, backslashes and any
   * byte but NUL, CR and LF. A caller that makes a file of it must reduce it
   * to a safe name itself. NUL-terminated in the push decoder's header; in
   * jexo_decode's it points into the input and is not: use name_len. */
  const char *name;
  size_t name_len;
  int64_t size;          /* size=: the whole file's size */
  int32_t line;          /* line=: the data line length announced */
  int32_t part;          /* part=; 0 for a file in one part */

  /* The part line (parts only): the part's first and last byte in the whole
   * file, counted from 1. */
  int64_t begin;
  int64_t end;

  /* The end line. */
  int has_end_size;
  int64_t end_size;      /* size= */
  int has_crc32;
  uint32_t crc32;        /* crc32=: the whole file's CRC-32 (never the tail of "pcrc32=") */
  int has_pcrc32;
  uint32_t pcrc32;       /* pcrc32=: the part's CRC-32 */

  /* What decoding found, over the bytes of this file or part. */
  uint64_t decoded;      /* bytes decoded */
  uint32_t crc;          /* their CRC-32 */

  /* The checks of the end line, as the jexodec command makes them (it
   * reports the first that fails in this order). */
  jexo_check size_check;    /* the end line's size= against `decoded` */
  jexo_check crc_check;     /* one part: the first "crc32=" text on the end
                               line, the tail of a "pcrc32=" included, as the
                               command reads it; a part: pcrc32= */
  uint32_t crc_included;    /* the value crc_check compared `crc` with */
  jexo_check length_check;  /* one part: the trigger line's size=; a part:
                               end - begin + 1; against `decoded` */
} jexo_header;

/* Flags of a decoder, and of jexo_decode. */
enum {
  /* The input is a transmitted article body, as read from a news server:
   * lines end in CR LF and a line holding a single dot (".\r\n") ends the
   * body. A doubled leading dot is one dot, as everywhere. */
  JEXO_ARTICLE = 1u << 0,
  /* Report JEXO_LINE before each data read is decoded (for diagnostics: the
   * decoder then goes one read at a time, which is slower). */
  JEXO_LINE_EVENTS = 1u << 1
};

/* Flags of one jexo_decode_stream call. */
enum {
  /* The input given is the last: a read without a line end at its end is
   * taken whole, an encoded file still open ends in JEXO_ERR_UNEXPECTED_END,
   * and JEXO_FINISHED follows. */
  JEXO_FINISH = 1u << 0
};

/* Whole buffer: decodes the first encoded file in `in` into `out`. Returns
 * JEXO_OK when its end line was read (the verdicts of the checks are in
 * *header: a CRC mismatch is a verdict, not an error), or the first error
 * met: JEXO_ERR_NOT_FOUND when the input (or the article, with JEXO_ARTICLE)
 * holds no trigger line, JEXO_ERR_OUTPUT_TOO_SMALL when the bytes do not fit
 * (nothing is written past out_avail), or an error of the encoded file. A
 * file never decodes to more bytes than the input's length, so out_avail =
 * in_len always suffices. *actual_in gets the input bytes taken (where the
 * decode stopped: behind the end line, or behind the read that ended it),
 * *actual_out the bytes written; either pointer may be NULL, as may header.
 * Allocates nothing. flags: JEXO_ARTICLE. */
JEXO_API jexo_result jexo_decode(const void *in, size_t in_len, void *out, size_t out_avail,
                                 unsigned flags, jexo_header *header, size_t *actual_in,
                                 size_t *actual_out);

/*
 * The push decoder, for text that arrives in chunks of any size (a byte to
 * the whole of it). It scans the text for trigger lines and decodes every
 * encoded file it finds, one after another, reporting each step as an event.
 * Its state is a fixed block of about 12 KiB.
 */
typedef struct jexo_decoder jexo_decoder;

/* Makes a decoder (flags: JEXO_ARTICLE, JEXO_LINE_EVENTS); NULL when there is
 * no memory or a flag is unknown. */
JEXO_API jexo_decoder *jexo_decoder_new(unsigned flags);
/* Frees a decoder; NULL is allowed. */
JEXO_API void jexo_decoder_free(jexo_decoder *d);
/* Starts the decoder anew, as just made with these flags, for a new input. */
JEXO_API jexo_result jexo_decoder_reset(jexo_decoder *d, unsigned flags);

/*
 * Takes input from in[0..in_len) and writes decoded bytes to
 * out[0..out_avail); *in_used and *out_written get how many it took and
 * wrote (the caller moves on by them). Returns one event or error; call
 * again to go on:
 *   JEXO_NEED_INPUT    every byte was taken (*in_used == in_len);
 *   JEXO_NEED_OUTPUT   the output is full: call with more room;
 *   JEXO_BEGIN, JEXO_PART, JEXO_LINE, JEXO_END, an error of an encoded file,
 *   JEXO_ARTICLE_END   the input up to and including the line that caused it
 *                      was taken, none behind it.
 * The header (jexo_decoder_header) describes the file in hand from
 * JEXO_BEGIN on, until the next JEXO_BEGIN. After JEXO_ARTICLE_END no more
 * input is taken until jexo_decoder_reset. With JEXO_FINISH in flags the
 * input given is the last (see JEXO_FINISH).
 */
JEXO_API jexo_result jexo_decode_stream(jexo_decoder *d, const void *in, size_t in_len, size_t *in_used,
                                        void *out, size_t out_avail, size_t *out_written, unsigned flags);

/* The header of the encoded file in hand (or last ended); valid until the
 * decoder is reset or freed. */
JEXO_API const jexo_header *jexo_decoder_header(const jexo_decoder *d);

/* The text of the read that gave the last event: the trigger line at
 * JEXO_BEGIN and at the trigger-line errors, the read behind the trigger line
 * at JEXO_PART and at the part-line errors, the data read at JEXO_LINE and at
 * JEXO_ERR_UNEXPECTED_BEGIN the trigger line, the end line at JEXO_END. The
 * text after the cuts of a read (up to its first NUL, without its line end),
 * NUL-terminated; *len gets its length (len may be NULL). Valid until the
 * next call on the decoder. */
JEXO_API const char *jexo_decoder_text(const jexo_decoder *d, size_t *len);

/* Input bytes taken since the decoder was made or reset. */
JEXO_API uint64_t jexo_decoder_offset(const jexo_decoder *d);

/* For callers that scan for trigger lines themselves: starts an encoded file
 * whose trigger line they have read and parsed (size=, line=, part=); the
 * next input is the line behind that trigger line (for a part, its part
 * line). The header's name stays empty. */
JEXO_API jexo_result jexo_decoder_begin(jexo_decoder *d, int64_t size, int32_t line, int32_t part);

/*
 * CRC-32 of IEEE 802.3 (the one of zlib, gzip and PNG) on the fastest kernel
 * this CPU runs. zlib's convention: start from 0 and pass the last value on
 * to continue, so jexo_crc32(0, "123456789", 9) is 0xCBF43926.
 */
JEXO_API uint32_t jexo_crc32(uint32_t crc, const void *data, size_t len);
/* The CRC-32 of A followed by B, from the CRC-32 of A, that of B and B's
 * length, as zlib's crc32_combine. */
JEXO_API uint32_t jexo_crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t len_b);

/* ENCODER */

/*
 * The encoder writes one encoded file, or one part of a file in parts:
 *
 *   =jbegin line=L size=S name=NAME                 a file in one part
 *   =jbegin part=N total=T line=L size=S name=NAME  a part (total= when given)
 *   =jpart begin=B end=E                            a part only
 *   data lines
 *   =jend size=S crc32=C                            a file in one part
 *   =jend size=M part=N pcrc32=P crc32=C            a part of M bytes (crc32=
 *                                                   when given)
 *
 * Every line ends in CR LF. A byte b is written as the character
 * (b + 42) mod 256; escaped, as "=" and that character plus 64, when it
 * would be a NUL, LF, CR or "=", a dot at the start of a line, or a tab or
 * blank at the start or the end of a line. A data line ends once it holds
 * `line` characters, or `line` + 1 when its last byte is escaped. The
 * decoder takes a long line in reads of 4096 characters; the encoder keeps
 * every read of such a line decodable: a dot that would begin a read is
 * escaped, and where an escape would be the last character of a read the
 * line ends a character early. What the encoder writes decodes to the bytes
 * it was given, through this library and through the jexodec command.
 */

/* The data line length when `line` is 0. */
#define JEXO_DEFAULT_LINE 128

/*
 * What to encode. Zero-initialise it and fill in what applies: with only
 * name and name_len set it describes a file in one part in lines of 128.
 */
typedef struct jexo_encode_options {
  /* The name for the trigger line: name_len bytes, any but NUL, CR and LF.
   * The whole trigger line must fit one read of the decoder's scan, 8191
   * characters with its line end: a name of up to about 8100 bytes. */
  const char *name;
  size_t name_len;
  int32_t line;     /* data line length, 1 or more; 0 for JEXO_DEFAULT_LINE */

  /* A part: part >= 1, begin and end its first and last byte in the whole
   * file, counted from 1 (the input is those end - begin + 1 bytes), size
   * the whole file's size (at least end). total (the number of parts) and
   * crc32 (the whole file's CRC-32) are written where given. A file in one
   * part: part, begin, end, total and has_crc32 are 0. */
  int32_t part;
  int32_t total;    /* 0: not written */
  int64_t begin;
  int64_t end;

  /* The whole file's size. A file in one part: the bytes to be encoded;
   * jexo_encode takes in_len when it is 0. */
  int64_t size;
  int has_crc32;    /* a part: write crc32= with this value */
  uint32_t crc32;
} jexo_encode_options;

/* The most bytes that jexo_encode can write for in_len bytes of input with
 * these options (as zlib's compressBound); 0 when the options are not valid
 * or the bound does not fit a size_t. */
JEXO_API size_t jexo_encode_bound(const jexo_encode_options *options, size_t in_len);

/* Whole buffer: encodes in[0..in_len) into out[0..out_avail) as one encoded
 * file or part, trigger line to end line, and computes the CRC-32 itself.
 * Returns JEXO_OK; JEXO_ERR_OUTPUT_TOO_SMALL when the text does not fit
 * (out_avail = jexo_encode_bound(options, in_len) always suffices; nothing
 * is written past out_avail); JEXO_ERR_BAD_ARGUMENT for a null pointer, an
 * option out of range, a part whose end - begin + 1 is not in_len, or a name
 * that cannot be encoded. *actual_out (may be NULL) gets the bytes written.
 * Allocates nothing. */
JEXO_API jexo_result jexo_encode(const void *in, size_t in_len, void *out, size_t out_avail,
                                 const jexo_encode_options *options, size_t *actual_out);

/*
 * The streaming encoder: made once, started for each file with
 * jexo_encoder_reset, fed the file's bytes in pieces of any size and
 * finished with JEXO_FINISH. It writes the same bytes as jexo_encode
 * whatever the pieces and the output room. Its state is a fixed block of
 * about 8.5 KiB; it allocates nothing after it is made.
 */
typedef struct jexo_encoder jexo_encoder;

/* Makes an encoder; NULL when there is no memory. */
JEXO_API jexo_encoder *jexo_encoder_new(void);
/* Frees an encoder; NULL is allowed. */
JEXO_API void jexo_encoder_free(jexo_encoder *e);
/* Starts a file (or part) described by options, whose size (or end - begin
 * + 1 for a part) tells how many bytes will come; the options need not stay
 * valid after the call. JEXO_OK, or JEXO_ERR_BAD_ARGUMENT (as for
 * jexo_encode), after which the encoder refuses input until a good reset. */
JEXO_API jexo_result jexo_encoder_reset(jexo_encoder *e, const jexo_encode_options *options);

/*
 * Takes bytes from in[0..in_len) and writes encoded text to
 * out[0..out_avail); *in_used and *out_written get how many it took and
 * wrote. Returns:
 *   JEXO_NEED_INPUT       every byte given was taken: call with more;
 *   JEXO_NEED_OUTPUT      the output is full: call again with more room;
 *   JEXO_FINISHED         with JEXO_FINISH in flags: every byte of the file
 *                         has been taken and the end line written; later
 *                         calls write nothing and return it again;
 *   JEXO_ERR_BAD_ARGUMENT in_len is more than the bytes still due, or
 *                         JEXO_FINISH comes before all of them (nothing is
 *                         taken), or the encoder has not been started.
 */
JEXO_API jexo_result jexo_encode_stream(jexo_encoder *e, const void *in, size_t in_len, size_t *in_used,
                                        void *out, size_t out_avail, size_t *out_written, unsigned flags);

#ifdef __cplusplus
}
#endif

#endif /* JEXO_H */
