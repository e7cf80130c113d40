#include "common/message.h"

#include <cstdarg>
#include <cstdio>
#include <deque>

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

// The C1 controls: 0x80 to 0x9F as bytes of their own, which a terminal that
// reads bytes as they come takes for controls (0x9B opens a sequence, as ESC
// [ does).
bool IsC1Byte(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

// The length of the UTF-8 sequence at text[i] when it is one whole and well
// formed (its continuation bytes behind a lead byte), or 0.
size_t Utf8Length(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

void AppendOctal(std::string* out, unsigned char c) {
  *out += '\\';
  *out += static_cast<char>('0' + (c >> 6));
  *out += static_cast<char>('0' + ((c >> 3) & 7));
  *out += static_cast<char>('0' + (c & 7));
}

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

// The messages held back (HoldMessages): their text, one after the other,
// from `g_held_from` on, and each line's stream and length, in the order
// they were made, the first of them the `g_held_first`th held since the
// start. Like the status line, they stand for the order of the one standard
// output of the process: Say and SayEmptyLine, which have no run, are held
// too.
struct HeldLine {
  FILE* stream;
  size_t len;
};
std::string g_held_text;
size_t g_held_from = 0;
std::deque<HeldLine> g_held;
size_t g_held_first = 0;
bool g_holding = false;

void Hold(FILE* stream, const char* text, size_t n) {
  g_held_text.append(text, n);
  g_held.push_back({stream, n});
}

// Where the messages go: standard output, or standard error when standard
// output carries the decoded bytes (-c). Whether that stream is a terminal
// is asked once, when it is first written to.
FILE* g_messages = nullptr;
int g_messages_on_terminal = -1;

FILE* Messages() { return g_messages ? g_messages : stdout; }

bool MessagesOnTerminal() {
  if (g_messages_on_terminal < 0) {
    const bool tty = Messages() == stderr ? StandardErrorIsTerminal() : StandardOutputIsTerminal();
    g_messages_on_terminal = tty ? 1 : 0;
  }
  return g_messages_on_terminal == 1;
}

// Appends the text of a message to `line`: as it is, or escaped on a
// terminal.
void AppendText(std::string* line, const char* text, size_t n, bool on_terminal) {
  if (on_terminal) {
    *line += EscapeControlBytes(std::string_view(text, n));
  } else {
    line->append(text, n);
  }
}

// Writes a whole line in one write and lets it go at once, so that a log
// file shows each message as it happens, and text on two streams keeps its
// order.
void WriteLine(FILE* stream, const std::string& line) {
  if (g_holding) {
    Hold(stream, line.data(), line.size());
    return;
  }
  EraseStatus();
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

// Room for most messages and their line end; a longer one (a trigger line
// of up to 8191 characters) is formatted again into a string of its size.
constexpr size_t kSmallMessage = 512;

// Prints a message; with `copy`, also on standard error as "jexodec: TEXT"
// and a line feed, unless the messages go there already.
void SayList(const char* fmt, va_list ap, bool line_end, bool copy = false) {
  char small[kSmallMessage + 2];
  va_list again;
  va_copy(again, ap);
  const int got = std::vsnprintf(small, kSmallMessage, fmt, ap);
  if (got < 0) {
    va_end(again);
    return;
  }
  const size_t n = static_cast<size_t>(got);
  std::string large;
  const char* text = small;
  if (n >= kSmallMessage) {
    large.assign(n + 1, '\0');
    std::vsnprintf(large.data(), large.size(), fmt, again);
    text = large.data();
  }
  va_end(again);
  if (text == small && !MessagesOnTerminal()) {
    // The usual case: the line as it is, its end behind it, in one write.
    size_t len = n;
    if (line_end) {
      small[len++] = '\r';
      small[len++] = '\n';
    }
    if (g_holding) {
      Hold(Messages(), small, len);
    } else {
      EraseStatus();
      std::fwrite(small, 1, len, Messages());
      std::fflush(Messages());
    }
  } else {
    std::string line;
    AppendText(&line, text, n, MessagesOnTerminal());
    if (line_end) line += "\r\n";
    WriteLine(Messages(), line);
  }
  if (copy && Messages() != stderr) {
    std::string err = "jexodec: ";
    AppendText(&err, text, n, StandardErrorIsTerminal());
    err += '\n';
    WriteLine(stderr, err);
  }
}

// A reported failure: printed, then counted, with or without its line end.
void SayErrorList(RunState& run, const char* fmt, va_list ap, bool line_end) {
  SayList(fmt, ap, line_end, run.Strict);
  run.ErrorCount++;
}

}  // namespace

std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A character of UTF-8 is kept whole, but U+0080 to U+009F, the C1
      // controls so written (C2 80 to C2 9F); a byte of no whole character
      // is kept unless it is a C1 control itself.
      const size_t n = Utf8Length(text, i);
      if (n == 2 && c == 0xC2 && IsC1Byte(static_cast<unsigned char>(text[i + 1]))) {
        AppendOctal(&out, c);
        AppendOctal(&out, static_cast<unsigned char>(text[++i]));
      } else if (n > 0) {
        out.append(text.substr(i, n));
        i += n - 1;
      } else if (IsC1Byte(c)) {
        AppendOctal(&out, c);
      } else {
        out += static_cast<char>(c);
      }
    } else if (!IsControlByte(c)) {
      out += static_cast<char>(c);
    } else if (char letter = EscapeLetter(c)) {
      out += '\\';
      out += letter;
    } else {
      AppendOctal(&out, c);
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

void SayDone(const RunState& run, const char* fmt, ...) {
  if (run.Quiet) return;
  va_list ap;
  va_start(ap, fmt);
  SayList(fmt, ap, true);
  va_end(ap);
}

void SayFailure(const RunState& run, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SayList(fmt, ap, true, run.Strict);
  va_end(ap);
}

void SayEmptyLine() { WriteLine(Messages(), "\r\n"); }

void HoldMessages() { g_holding = true; }

size_t HeldMessages() { return g_held_first + g_held.size(); }

size_t HeldMessageBytes() { return g_held_text.size() - g_held_from; }

void PrintHeldMessages(size_t mark) {
  g_holding = false;
  // The lines for one stream that follow one another go out in one write.
  while (g_held_first < mark && !g_held.empty()) {
    FILE* stream = g_held.front().stream;
    size_t len = 0;
    for (; g_held_first < mark && !g_held.empty() && g_held.front().stream == stream; ++g_held_first) {
      len += g_held.front().len;
      g_held.pop_front();
    }
    EraseStatus();
    std::fwrite(g_held_text.data() + g_held_from, 1, len, stream);
    std::fflush(stream);
    g_held_from += len;
  }
  if (g_held.empty() || g_held_from > g_held_text.size() / 2) {
    g_held_text.erase(0, g_held_from);
    g_held_from = 0;
  }
}

void DropHeldMessages() {
  g_holding = false;
  g_held_first += g_held.size();
  g_held.clear();
  g_held_text.clear();
  g_held_from = 0;
}

void MessagesToStandardError() {
  std::fflush(stdout);
  g_messages = stderr;
  g_messages_on_terminal = -1;
}

void WarnLine(const char* text) {
  EraseStatus();
  std::fflush(Messages());
  std::fputs(text, stderr);
  std::fputs("\n", stderr);
}

void ShowStatus(const char* text) {
  std::fflush(Messages());
  std::fputs("\r", stderr);
  std::fputs(text, stderr);
  std::fputs("\x1b[K", stderr);
  g_status_shown = true;
}

void ClearStatus() { EraseStatus(); }

void SayLf(const char* text) {
  std::string line = text;
  line += '\n';
  WriteLine(Messages(), line);
}

void Warn(const char* fmt, ...) {
  EraseStatus();
  std::fflush(Messages());
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  const int got = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string text(got > 0 ? static_cast<size_t>(got) + 1 : 1, '\0');
  if (got > 0) std::vsnprintf(text.data(), text.size(), fmt, again);
  va_end(again);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  // Names in it are escaped on a terminal, as on standard output.
  std::string line = "jexodec: ";
  AppendText(&line, text.data(), text.size(), StandardErrorIsTerminal());
  line += '\n';
  std::fputs(line.c_str(), stderr);
}
