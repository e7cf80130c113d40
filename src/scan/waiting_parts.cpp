/*
 * Reports on files still being put together from parts, going by the two files each leaves on disk
 * and changing neither. FindWaitingFiles picks the lists out of a directory's names and hands each
 * to ReadWaitingFile, which loads the text through ReadText, turns its lines into ranges and
 * weighs them against the length of the assembly file. A list that fails to load is set aside with
 * its error and the search goes on. RangesText turns such ranges into text.
 */
#include "scan/waiting_parts.h"

#include <cerrno>
#include <utility>

#include "parts/list_line.h"
#include "platform/dir_names.h"
#include "platform/file.h"
#include "platform/kept_file.h"

namespace {

int ReadText(int dir, const std::string& path, std::string* text) {
  FileHandle f(FileOpenRegular(dir, path.c_str(), "rb"));
  if (!f) return LastError();
  char block[65536];
  long got;
  while ((got = FileRead(f.get(), block, sizeof block)) > 0) {
    text->append(block, static_cast<size_t>(got));
  }
  return got < 0 ? LastError() : 0;
}

}  // namespace

int ReadWaitingFile(int dir, const std::string& info, WaitingFile* file) {
  *file = WaitingFile{};
  const size_t dot = info.rfind('.');
  const std::string base = info.substr(0, dot);
  size_t slash = base.find_last_of("/\\");
  file->name = slash == std::string::npos ? base : base.substr(slash + 1);
  std::string text;
  if (int err = ReadText(dir, info, &text)) return err;
  // Only a list of zero bytes counts as finished; one that holds just blank lines leaves this
  // false.
  file->finished = text.empty();
  size_t at = 0;
  ListLine line;
  while (NextListLine(text, &at, &line)) {
    ListRange range;
    if (line.len == 0) continue;
    if (ReadListLine(line, &range) != kListLineRange) {
      file->corrupt = true;
      continue;
    }
    file->missing.emplace_back(range.first, range.last);
  }
  const std::string assembly = base + ".TMP";
  if (FileHandle f{FileOpenRegular(dir, assembly.c_str(), "rb")}) {
    file->size = FileLength(f.get());
    int64_t changed;
    if (FileChangedTime(dir, assembly.c_str(), &changed) == 0) file->last_part = changed;
  }
  if (file->size >= 0) {
    int64_t lacking = 0;
    for (const auto& [first, last] : file->missing) {
      // Ranges are clamped to bytes the assembly file has: with a size of 3000, 2001-5000 counts
      // 1000 as lacking, while 4000-5000 puts `to` below `from` and counts nothing.
      const int64_t from = first < 1 ? 1 : first, to = last > file->size ? file->size : last;
      if (to >= from) lacking += to - from + 1;
    }
    file->present = file->size - lacking;
  }
  return 0;
}

int FindWaitingFiles(int dir, std::vector<WaitingFile>* files, std::vector<std::pair<std::string, int>>* unreadable) {
  std::vector<std::string> names;
  if (int err = DirNames(dir, &names)) return err;
  for (const std::string& name : names) {
    // The length test comes first so that size() - 4 cannot wrap; it also drops a bare ".DEC",
    // which has no name in front.
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".DEC") != 0) continue;
    WaitingFile w;
    int err = ReadWaitingFile(dir, name, &w);
    if (err == ENOENT) continue;  // gone since the names were read
    if (err != 0) {
      unreadable->emplace_back(name, err);
      continue;
    }
    files->push_back(std::move(w));
  }
  return 0;
}

std::string RangesText(const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  std::string text;
  for (const auto& [first, last] : ranges) {
    if (!text.empty()) text += ", ";
    text += std::to_string(first) + "-" + std::to_string(last);
  }
  return text;
}
