// Fuzz target: the fields of a trigger line and the names derived from them
// (ReadTriggerFields, FormNames). The first byte picks the output directory,
// the rest is the line as the scanner hands it over: at most 8191 characters,
// cut at its line end.
//
// Checked against a plain reading of the line: the fields are the decimal
// values behind the first keys before "name=", the name is the last path
// component of the rest with only a to z upper-cased, every path holds at
// most 259 characters, and nothing behind OutputDir is a directory separator.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "common/read_line.h"
#include "common/run_state.h"
#include "fuzz_support.h"
#include "scan/auto_decode.h"
#include "scan/target_names.h"

namespace {

// Output directories as the command line forms them: none, short ones with
// either separator, and long ones that leave little room for a name.
const std::string kOutputDirs[] = {
    "", "news/", "a\\b\\", "./", std::string(200, 'd') + "/", std::string(250, 'e') + "/",
    std::string(248, 'f') + "/", std::string(258, 'g') + "/",
};

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// The decimal value behind the first `key` in text, as a field of type T:
// base-10 conversion (saturating at 64 bits), clamped to T's range, 0
// without digits.
template <typename T>
bool FieldValue(const std::string& text, const char* key, T* value) {
  size_t at = text.find(key);
  if (at == std::string::npos) return false;
  long long v = std::strtoll(text.c_str() + at + std::strlen(key), nullptr, 10);
  // A value beyond the field's range saturates there.
  if (v > std::numeric_limits<T>::max()) v = std::numeric_limits<T>::max();
  if (v < std::numeric_limits<T>::min()) v = std::numeric_limits<T>::min();
  *value = static_cast<T>(v);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterScratchDir();  // for the messages only: no file is made here
  if (size < 1) return 0;
  const std::string& dir = kOutputDirs[data[0] % std::size(kOutputDirs)];
  // The line as the scanner reads it.
  char line[kScanLineBuffer];
  size_t len = size - 1 < kScanLineBuffer - 1 ? size - 1 : kScanLineBuffer - 1;
  std::memcpy(line, data + 1, len);
  CutRead(line, len);
  const std::string original = line;

  RunState run;
  run.OutputDir = dir;
  run.FileSize = run.LineLength = run.PartNumber = -5;
  const int fields = ReadTriggerFields(run, line);
  FUZZ_CHECK(fields == 0 || fields == 1);

  const size_t name_at = original.find("name=");
  if (name_at == std::string::npos) {
    FUZZ_CHECK(fields == 1 && run.ErrorCount == 1);
    return 0;
  }
  // The line is cut where "name=" begins; fields are read only before it.
  const std::string head = original.substr(0, name_at);
  FUZZ_CHECK(head == line);
  decltype(run.FileSize) file_size = 0;
  decltype(run.LineLength) line_length = 0;
  if (!FieldValue(head, "size=", &file_size) || !FieldValue(head, "line=", &line_length)) {
    FUZZ_CHECK(fields == 1 && run.ErrorCount == 1);
    return 0;
  }
  FUZZ_CHECK(fields == 0 && run.ErrorCount == 0);
  FUZZ_CHECK(run.FileSize == file_size && run.LineLength == line_length);
  decltype(run.PartNumber) part_number = 0;
  FieldValue(head, "part=", &part_number);
  FUZZ_CHECK(run.PartNumber == part_number);

  // The name: the last component of everything behind "name=", only a to z
  // upper-cased, split at its last dot.
  std::string name = original.substr(name_at + 5);
  size_t sep = name.find_last_of("/\\:");
  if (sep != std::string::npos) name.erase(0, sep + 1);
  const std::string full = run.TargetBase + run.TargetExt;
  FUZZ_CHECK(full.size() == name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    FUZZ_CHECK(full[i] == ((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c));
  }
  FUZZ_CHECK(run.TargetBase.find('.') == std::string::npos || !run.TargetExt.empty());
  FUZZ_CHECK(run.TargetExt.empty() || (run.TargetExt[0] == '.' && run.TargetExt.find('.', 1) == std::string::npos));

  DecodePaths paths;
  const int formed = FormNames(run, &paths);
  FUZZ_CHECK(formed == 0 || formed == 1);
  FUZZ_CHECK(run.ErrorCount == formed);
  const std::string base = dir + run.TargetBase;
  const bool single = run.PartNumber == 0;
  const std::string des = single ? dir + "DECODE.TMP" : base + ".TMP";
  const std::string info = single ? "" : base + ".DEC";
  const std::string target = base + run.TargetExt;
  const bool fits = target.size() <= kMaxPath && des.size() <= kMaxPath && info.size() <= kMaxPath;
  FUZZ_CHECK(formed == (fits ? 0 : 1));
  if (formed != 0) return 0;
  FUZZ_CHECK(run.TargetName == target && paths.des_file == des && paths.part_info == info);
  // Every file the line names lies in OutputDir.
  for (const std::string* path : {&run.TargetName, &paths.des_file, &paths.part_info}) {
    FUZZ_CHECK(path->size() <= kMaxPath);
    if (path->empty()) continue;
    FUZZ_CHECK(path->compare(0, dir.size(), dir) == 0);
    for (size_t i = dir.size(); i < path->size(); ++i) FUZZ_CHECK(!IsSeparator((*path)[i]));
  }
  // NAME.DES, the part-info file's last character made an S, is a sibling.
  FUZZ_CHECK(single || info.compare(info.size() - 4, 4, ".DEC") == 0);
  return 0;
}
