// The line reads of the format, worked on a whole text in memory: the model
// that the program's line reader is checked against. A read takes at most
// `limit` bytes and stops after a line feed; its text ends at its first NUL
// and is then cut at its last line feed and after that at its last carriage
// return.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace model {

struct Lines {
  std::string_view data;
  size_t pos = 0;
};

// The next read as it comes from the file; false at the end with nothing read.
inline bool NextRead(Lines* l, size_t limit, std::string_view* raw) {
  if (l->pos == l->data.size()) return false;
  size_t n = 0;
  while (n < limit && l->pos + n < l->data.size()) {
    if (l->data[l->pos + n++] == '\n') break;
  }
  *raw = l->data.substr(l->pos, n);
  l->pos += n;
  return true;
}

// The text of a read after the cuts.
inline std::string_view Cut(std::string_view raw) {
  std::string_view t = raw.substr(0, raw.find('\0'));
  size_t lf = t.rfind('\n');
  if (lf != std::string_view::npos) t = t.substr(0, lf);
  size_t cr = t.rfind('\r');
  if (cr != std::string_view::npos) t = t.substr(0, cr);
  return t;
}

}  // namespace model
