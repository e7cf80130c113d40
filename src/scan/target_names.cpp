#include "scan/target_names.h"

#include <cstring>
#include <initializer_list>

#include "common/decimal.h"
#include "common/message.h"
#include "common/run_state.h"
#include "common/format.h"

void UpperCase(std::string* text) {
  for (char& c : *text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

namespace {

// Every file a trigger line names lies in OutputDir: drop everything up to
// and including the last backslash, slash or colon.
const char* LastComponent(const char* name) {
  // C:\DIR\A.TXT gives A.TXT; a name ending in a separator gives an empty string.
  const char* rest = name;
  for (const char* p = name; *p; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') rest = p + 1;
  }
  return rest;
}

// Finds `key` in the cut line and returns the text behind it. Reports a
// missing required key; returns nullptr then.
const char* FindField(RunState& run, const char* line, const char* key) {
  const char* at = std::strstr(line, key);
  if (!at) {
    SayError(run, "'%s' not found in =jbegin line. (%s)", key, line);
    return nullptr;
  }
  return at + std::strlen(key);
}

}  // namespace

int ReadTriggerFields(RunState& run, char* line) {
  char* name = std::strstr(line, kNameKey);
  if (!name) {
    SayError(run, "'name=' not found in =jbegin line. (%s)", line);
    return 1;
  }
  run.TargetBase = LastComponent(name + KeyLength(kNameKey));
  if (!run.KeepCase) UpperCase(&run.TargetBase);
  *name = '\0';
  const char* size = FindField(run, line, kSizeKey);
  if (!size) return 1;
  run.FileSize = DecimalValue64(size);
  const char* length = FindField(run, line, kLineKey);
  if (!length) return 1;
  run.LineLength = DecimalValue(length);
  run.PartNumber = 0;
  if (const char* part = std::strstr(line, kPartKey)) run.PartNumber = DecimalValue(part + KeyLength(kPartKey));
  run.TargetExt.clear();
  size_t dot = run.TargetBase.rfind('.');
  if (dot != std::string::npos) {
    run.TargetExt = run.TargetBase.substr(dot);
    run.TargetBase.resize(dot);
  }
  return 0;
}

int FormNames(RunState& run, DecodePaths* paths) {
  const std::string name = run.OutputDir + run.TargetBase;
  run.TargetName = name + run.TargetExt;
  if (run.PartNumber == 0) {
    paths->des_file = run.OutputDir + "DECODE.TMP";
    paths->part_info.clear();
  } else {
    paths->des_file = name + ".TMP";
    paths->part_info = name + ".DEC";
  }
  // The empty list path of a single part passes this check.
  for (const std::string* path : {&run.TargetName, &paths->des_file, &paths->part_info}) {
    if (path->size() > kMaxPath) {
      SayError(run, "Name too long, a path holds at most %d characters: (%s)", static_cast<int>(kMaxPath), path->c_str());
      return 1;
    }
  }
  return 0;
}

namespace {

// Whether `text` is `upper` (in capitals) when its letters a to z are
// upper-cased, without making the upper-cased copy.
bool IsInCapitals(const std::string& text, const char* upper) {
  size_t i = 0;
  for (; i < text.size() && upper[i]; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return i == text.size() && upper[i] == '\0';
}

}  // namespace

// In any case: a name kept as announced (--keep-case) must not meet a
// working file on a file system that ignores case either.
bool IsWorkingName(const RunState& run) {
  return IsInCapitals(run.TargetExt, ".TMP") || IsInCapitals(run.TargetExt, ".DEC") ||
         IsInCapitals(run.TargetExt, ".DES");
}

bool IsSinglePartTemp(const RunState& run) { return IsInCapitals(run.TargetBase, "DECODE"); }
