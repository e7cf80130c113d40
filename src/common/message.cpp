#include "common/message.h"

#include <cstdarg>
#include <cstdio>

void Say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::fputs("\r\n", stdout);
}

void SayNoEnd(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
}

void SayEmptyLine() { std::fputs("\r\n", stdout); }
