// The fields of the trigger, part and end lines, read into a jexo_header,
// and the checks of the end line.
//
// A keyword is found anywhere in its line, also inside a longer word, and
// its value starts right behind it. On the trigger line everything behind
// "name=" is the name, so size=, line= and part= are looked for only before
// it. Decimal values are read as strtol reads them, hexadecimal ones keep
// their last eight digits.
#pragma once
#include <cstddef>
#include <cstdint>

#include "jexo.h"

// Reads the trigger line text[0..len) (NUL-terminated at len) into h, which
// it clears first: name, size, line and part. Returns JEXO_BEGIN, or the
// error of the first field missing (name=, then size=, then line=).
jexo_result ReadTriggerLineFields(const char* text, size_t len, jexo_header* h);

// Reads the part line (NUL-terminated) into h->begin and h->end. Returns
// JEXO_PART, or the error of the first thing missing: the part line's
// prefix, then end=, then begin= (h->end is set by then).
jexo_result ReadPartLineFields(const char* text, jexo_header* h);

// PartEnd - PartBegin + 1, saturated at the ends of the 64-bit range: no
// part can fill a length beyond it, and one below 1 leaves no room at all.
int64_t DeclaredLength(int64_t begin, int64_t end);

// Reads the end line (NUL-terminated) into h and makes its checks against
// h->decoded and h->crc: size= against the count; the CRC, for a part
// pcrc32=, for one part the first "crc32=" text; the length against the
// trigger line's size= or, for a part, against `declared`.
void ReadEndLineFields(const char* text, bool part, int64_t declared, jexo_header* h);
