/*
 * Reads the control lines of an encoded file into a jexo_header by searching for each key and
 * converting the digits right behind it. The trigger line comes first, since its reader clears the
 * whole header. The end line comes last, because its checks compare against h->decoded and h->crc,
 * which must be final by then.
 */
#include "decode/line_fields.h"

#include <cstring>

#include "common/decimal.h"
#include "common/format.h"
#include "decode/hex_value.h"

namespace {

// The value behind the first `key` in text[0..len), or nullptr.
template <size_t N>
const char* FindBefore(const char* text, size_t len, const char (&key)[N]) {
  const void* at = memmem(text, len, key, N - 1);
  return at ? static_cast<const char*>(at) + (N - 1) : nullptr;
}

template <size_t N>
const char* Find(const char* text, const char (&key)[N]) {
  const char* at = std::strstr(text, key);
  return at ? at + (N - 1) : nullptr;
}

jexo_check Verdict(bool pass) { return pass ? JEXO_CHECK_PASS : JEXO_CHECK_FAIL; }

}  // namespace

jexo_result ReadTriggerLineFields(const char* text, size_t len, jexo_header* h) {
  *h = jexo_header{};
  const char* name_key = std::strstr(text, kNameKey);
  if (!name_key) return JEXO_ERR_MISSING_NAME;
  // The name is not copied: it points into text, so text must outlive its use.
  h->name = name_key + KeyLength(kNameKey);
  h->name_len = len - static_cast<size_t>(h->name - text);
  const size_t before = static_cast<size_t>(name_key - text);
  const char* size = FindBefore(text, before, kSizeKey);
  if (!size) return JEXO_ERR_MISSING_SIZE;
  h->size = DecimalValue64(size);
  const char* line = FindBefore(text, before, kLineKey);
  if (!line) return JEXO_ERR_MISSING_LINE;
  h->line = DecimalValue(line);
  if (const char* part = FindBefore(text, before, kPartKey)) h->part = DecimalValue(part);
  return JEXO_BEGIN;
}

jexo_result ReadPartLineFields(const char* text, jexo_header* h) {
  if (!HasPrefix(text, kPartPrefix)) return JEXO_ERR_MISSING_PART;
  const char* end = Find(text, kEndKey);
  if (!end) return JEXO_ERR_MISSING_PART_END;
  h->end = DecimalValue64(end);
  const char* begin = Find(text, kBeginKey);
  if (!begin) return JEXO_ERR_MISSING_PART_BEGIN;
  h->begin = DecimalValue64(begin);
  return JEXO_PART;
}

int64_t DeclaredLength(int64_t begin, int64_t end) {
  int64_t span;
  // Overflow needs operands of opposite sign, so comparing them tells which limit was passed.
  // Without it, begin=1 and end=0 give span -1 and length 0.
  if (__builtin_sub_overflow(end, begin, &span)) return end < begin ? INT64_MIN : INT64_MAX;
  return span == INT64_MAX ? INT64_MAX : span + 1;
}

void ReadEndLineFields(const char* text, bool part, int64_t declared, jexo_header* h) {
  const int64_t decoded = static_cast<int64_t>(h->decoded);
  if (const char* size = Find(text, kSizeKey)) {
    h->has_end_size = 1;
    h->end_size = DecimalValue64(size);
    h->size_check = Verdict(h->end_size == decoded);
  }
  if (const char* pcrc = Find(text, kPartCrcKey)) {
    h->has_pcrc32 = 1;
    h->pcrc32 = HexValue(pcrc);
  }
  // The whole file's CRC: "crc32=" where it is not the tail of "pcrc32=".
  for (const char* at = text; (at = std::strstr(at, kCrcKey)) != nullptr; ++at) {
    // In "pcrc32=" the search hits at the second character, sees the 'p' before it and moves on.
    // Testing at > text first avoids reading before the line.
    if (at > text && at[-1] == kPartCrcKey[0]) continue;
    h->has_crc32 = 1;
    h->crc32 = HexValue(at + KeyLength(kCrcKey));
    break;
  }
  // The check reads the first text of its key, as a plain search finds it.
  if (const char* crc = part ? Find(text, kPartCrcKey) : Find(text, kCrcKey)) {
    h->crc_included = HexValue(crc);
    // Without the key crc_check stays as it was, so an absent CRC is no failure.
    h->crc_check = Verdict(h->crc_included == h->crc);
  }
  // Unlike the checks above, this one always gets a verdict.
  h->length_check = Verdict((part ? declared : h->size) == decoded);
}
