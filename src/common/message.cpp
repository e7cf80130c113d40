#include "common/message.h"

#include <cstdarg>
#include <cstdio>

#include "common/run_state.h"
#include "platform/terminal.h"

namespace {

// The escape of a control byte that has a letter of its own, or 0.
char EscapeLetter(unsigned char c) {
  switch (c) {
    case 0x1B: return 'e';
    case '\a': return 'a';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\v': return 'v';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
  }
}

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Whether a status line stands on standard error now (ShowStatus): every
// other output erases it first, so that no message lands behind it on a
// terminal that shows both. It mirrors what the one terminal of the process
// shows, as stdio's own buffers mirror what its streams hold, so it lives
// beside them for the process, not in a run: Say and Warn, which have no run
// to ask, must erase the line all the same.
bool g_status_shown = false;

// Erases the status line, with a carriage return and ESC [ K.
void EraseStatus() {
  if (!g_status_shown) return;
  std::fputs("\r\x1b[K", stderr);
  g_status_shown = false;
}

// Writes the text of a message: as it is, or escaped on a terminal. The line
// end that follows is written apart and never escaped.
void WriteText(const char* text, size_t n) {
  static const bool on_terminal = StandardOutputIsTerminal();
  if (on_terminal) {
    std::string shown = EscapeControlBytes(std::string_view(text, n));
    std::fwrite(shown.data(), 1, shown.size(), stdout);
  } else {
    std::fwrite(text, 1, n, stdout);
  }
}

void SayList(const char* fmt, va_list ap, bool line_end) {
  EraseStatus();
  // Most messages fit the first buffer; a longer one (a trigger line of up
  // to 8191 characters) is formatted again into one of its exact size.
  char small[512];
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    WriteText(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    std::string large(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), fmt, again);
    WriteText(large.data(), static_cast<size_t>(n));
  }
  va_end(again);
  if (line_end) std::fputs("\r\n", stdout);
}

// A reported failure: printed, then counted, with or without its line end.
void SayErrorList(RunState& run, const char* fmt, va_list ap, bool line_end) {
  SayList(fmt, ap, line_end);
  run.ErrorCount++;
}

}  // namespace

std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (!IsControlByte(c)) {
      out += ch;
    } else if (char letter = EscapeLetter(c)) {
      out += '\\';
      out += letter;
    } else {
      out += '\\';
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
    }
  }
  return out;
}

void Say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SayList(fmt, ap, true);
  va_end(ap);
}

void SayError(RunState& run, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SayErrorList(run, fmt, ap, true);
  va_end(ap);
}

void SayErrorNoEnd(RunState& run, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SayErrorList(run, fmt, ap, false);
  va_end(ap);
}

void SayEmptyLine() {
  EraseStatus();
  std::fputs("\r\n", stdout);
}

void ShowStatus(const char* text) {
  std::fflush(stdout);
  std::fputs("\r", stderr);
  std::fputs(text, stderr);
  std::fputs("\x1b[K", stderr);
  g_status_shown = true;
}

void ClearStatus() { EraseStatus(); }

void SayLf(const char* text) {
  std::fputs(text, stdout);
  std::fputs("\n", stdout);
}

void Warn(const char* fmt, ...) {
  EraseStatus();
  std::fflush(stdout);
  std::fputs("jexodec: ", stderr);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputs("\n", stderr);
}
