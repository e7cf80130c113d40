// The encoder's trigger, part and end lines, and the checks of its options.
#pragma once
#include <cstddef>
#include <cstdint>

#include "jexo.h"

// The options of one file or part, checked and completed.
struct EncodeFields {
  const char* name = nullptr;
  size_t name_len = 0;
  uint32_t line = JEXO_DEFAULT_LINE;
  int32_t part = 0;  // 0: a file in one part
  int32_t total = 0;
  int64_t begin = 0, end = 0;
  int64_t size = 0;
  bool has_crc32 = false;
  uint32_t crc32 = 0;
  uint64_t bytes = 0;  // of this file or part: size, or end - begin + 1
};

// The trigger line of a part with every number at its longest, and the part
// line: a trigger line is this plus the name, the end line fits it too.
constexpr size_t kKeywordLineMax = 128;

// Checks *o and fills *f. in_len is the whole input of jexo_encode (a file
// in one part takes it as its size when size is 0), or nullptr for the
// streaming encoder. JEXO_OK or JEXO_ERR_BAD_ARGUMENT.
jexo_result CheckEncodeOptions(const jexo_encode_options* o, const size_t* in_len, EncodeFields* f);

// Bounded text output; `ok` turns false when something did not fit.
struct TextOut {
  unsigned char* p;
  size_t cap;
  size_t len = 0;
  bool ok = true;
};

// The trigger line and, for a part, the part line, each with its line end.
void PutHeadLines(const EncodeFields& f, TextOut* t);
// The end line with its line end; crc is the CRC-32 of the file's or part's bytes.
void PutEndLine(const EncodeFields& f, uint32_t crc, TextOut* t);
