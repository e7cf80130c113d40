/*
 * Prints the files in parts that wait in directories, as text or as JSON lines. ListWaitingFiles
 * calls ListOne for each operand, or for "." when there are none; ListOne opens the directory,
 * collects the waiting files and prints one line for each through TextLine or JsonLine. Failures
 * go out as warnings and come back as false, which makes the exit status 1.
 */
#include "app/list.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "common/message.h"
#include "platform/dir_names.h"
#include "platform/file.h"
#include "platform/output_dir.h"
#include "platform/path.h"
#include "scan/waiting_parts.h"

namespace {

// `text` as a JSON string, quotes included. Bytes of 0x80 and above pass
// as they are: names are bytes, not always UTF-8.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    // Where char is signed, a byte such as 0xE9 is negative and would pass the test below 0x20, so
    // the comparison needs the unsigned value.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// A negative count means not known and becomes null, so a reader can tell it from a real 0.
std::string JsonNumber(int64_t n) { return n < 0 ? "null" : std::to_string(n); }

std::string JsonLine(const std::string& dir, const WaitingFile& w) {
  std::string line = "{\"dir\":";
  line += JsonString(dir);
  line += ",\"name\":";
  line += JsonString(w.name);
  line += ",\"size\":";
  line += JsonNumber(w.size);
  line += ",\"present\":";
  line += JsonNumber(w.present);
  line += ",\"missing\":[";
  for (size_t i = 0; i < w.missing.size(); ++i) {
    if (i) line += ',';
    // Each missing range is a pair of first and last, so 701-1000 becomes [701,1000]. With nothing
    // missing the array stays empty.
    line += '[';
    line += std::to_string(w.missing[i].first);
    line += ',';
    line += std::to_string(w.missing[i].second);
    line += ']';
  }
  line += "],\"finished\":";
  line += w.finished ? "true" : "false";
  line += ",\"corrupt\":";
  line += w.corrupt ? "true" : "false";
  line += ",\"last_part\":";
  line += w.last_part < 0 ? std::string("null") : JsonString(UtcTimeText(w.last_part));
  line += '}';
  return line;
}

// NAME: 700 of 1000 bytes, missing 701-1000, last part 2027-01-02T03:04:05Z
std::string TextLine(const std::string& shown_dir, const WaitingFile& w) {
  std::string line = EscapeControlBytes(shown_dir + w.name) + ": ";
  if (w.finished) return line + "finished, every part arrived";
  if (w.size < 0) {
    line += "no assembly file";
  } else {
    line += std::to_string(w.present) + " of " + std::to_string(w.size) + " bytes";
  }
  if (w.corrupt) line += ", part list corrupt";
  if (!w.missing.empty()) line += ", missing " + RangesText(w.missing);
  if (w.last_part >= 0) line += ", last part " + UtcTimeText(w.last_part);
  return line;
}

// Lists one directory. Returns false when it or a list in it could not be read.
bool ListOne(const std::string& dir, bool json) {
  // The current directory is shown as no prefix at all, so names appear bare; "in" becomes "in/".
  // JSON lines carry `dir` as it was given instead.
  std::string shown = dir == "." ? "" : dir;
  if (!shown.empty() && !IsDirSeparator(shown.back())) shown += '/';
  const int handle = OutputDirOpen(dir == "." ? "" : dir.c_str());
  if (handle < 0) {
    Warn("Cannot open the directory (%s) [reason:%d]", dir.c_str(), LastError());
    return false;
  }
  std::vector<WaitingFile> files;
  std::vector<std::pair<std::string, int>> unreadable;
  const int err = FindWaitingFiles(handle, &files, &unreadable);
  // Closed before the result is looked at, so that both ways out below release the handle.
  OutputDirClose(handle);
  if (err != 0) {
    Warn("Cannot read the directory (%s) [reason:%d]", dir.c_str(), err);
    return false;
  }
  for (const WaitingFile& w : files) SayLf((json ? JsonLine(dir, w) : TextLine(shown, w)).c_str());
  for (const auto& [name, reason] : unreadable) {
    Warn("Cannot read the part list (%s) [reason:%d]", (shown + name).c_str(), reason);
  }
  return unreadable.empty();
}

}  // namespace

int ListWaitingFiles(const Options& opts) {
  bool good = true;
  if (opts.operands.empty()) {
    good = ListOne(".", opts.json);
  } else {
    // ListOne stands left of && so that it still runs after an earlier directory has failed.
    for (const Options::Operand& op : opts.operands) good = ListOne(op.input, opts.json) && good;
  }
  return good ? 0 : 1;
}
