/*
 * Lists the entries of the current directory that match a DOS-style pattern. FindFirst resets the
 * record, collects and sorts the matching names, and ends in FindNext, which reads each entry's
 * attributes and skips what the mask leaves out. The place in the search is kept in the caller's
 * SearchRecord, so FindFirst must come before FindNext. Names are looked up relative to the
 * current directory, which must stay the same between the calls.
 */
#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Classic greedy matcher with one backtrack point for the last '*'.
bool MatchPlain(const char* p, const char* n) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p == '?' || (*p && FoldCase(*p) == FoldCase(*n))) {
      ++p;
      ++n;
    } else if (star) {
      // A mismatch lets the last '*' take one more character and tries again from there: "*ab" on
      // "aab" fails at the second 'a', resumes at it and then matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

// Reads the attributes of an entry now, as AttributesOf gives them.
int ReadAttributes(const std::string& name, unsigned* attrib) {
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) return AttributesOf(name.c_str(), 0, st.st_mode, 0, attrib);
  // Saved before lstat, which may overwrite errno.
  const int stat_error = errno;
  struct stat lst;
  int lstat_error = ::lstat(name.c_str(), &lst) == 0 ? 0 : errno;
  return AttributesOf(name.c_str(), stat_error, 0, lstat_error, attrib);
}

}  // namespace

int AttributesOf(const char* name, int stat_error, unsigned mode, int lstat_error, unsigned* attrib) {
  int result = 0;
  unsigned a = 0;
  if (stat_error != 0) {
    if (lstat_error == ENOENT || lstat_error == ENOTDIR) return -1;  // gone
    const bool leads_nowhere = stat_error == ENOENT || stat_error == ENOTDIR || stat_error == ELOOP;
    if (lstat_error != 0) {
      result = lstat_error;
    } else if (leads_nowhere) {
      a = kAttrSystem;  // a link to nothing, or round in a loop
    } else {
      result = stat_error;  // the entry is there, but what it is cannot be read
    }
  } else if (S_ISDIR(mode)) {
    a = kAttrDirectory;
  } else if (S_ISREG(mode)) {
    a = kAttrArchive;
    if ((mode & S_IWUSR) == 0) a |= kAttrReadOnly;
  } else {
    a = kAttrSystem;
  }
  if (name[0] == '.') a |= kAttrHidden;
  *attrib = a;
  return result;
}

bool WildcardMatch(const char* pattern, const char* name) {
  if (MatchPlain(pattern, name)) return true;
  size_t len = std::strlen(pattern);
  // For "READ*.*" and "README" the first match fails for want of a dot; the head "READ*" then
  // matches.
  if (len >= 2 && pattern[len - 2] == '.' && pattern[len - 1] == '*' && !std::strchr(name, '.')) {
    std::string head(pattern, len - 2);
    return MatchPlain(head.c_str(), name);
  }
  return false;
}

int FindNext(SearchRecord* rec) {
  // Mask 0 excludes all four bits; with kAttrDirectory alone, directories pass but hidden ones are
  // still dropped.
  const unsigned excluded = (kAttrHidden | kAttrSystem | kAttrVolumeLabel | kAttrDirectory) & ~rec->mask;
  while (rec->next < rec->matches.size()) {
    const std::string& name = rec->matches[rec->next++];
    unsigned attrib;
    int error = ReadAttributes(name, &attrib);
    if (error < 0) continue;
    // An entry that could not be read carries at most the hidden bit, so unless that is excluded
    // it is delivered with its error.
    if (attrib & excluded) continue;
    rec->attrib = attrib;
    rec->name = name;
    rec->error = error;
    return 0;
  }
  return 1;
}

int FindFirst(const char* pattern, unsigned mask, SearchRecord* rec) {
  *rec = SearchRecord{};
  rec->mask = mask;
  DIR* dir = ::opendir(".");
  if (!dir) return 1;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (WildcardMatch(pattern, e->d_name)) rec->matches.emplace_back(e->d_name);
  }
  ::closedir(dir);
  std::sort(rec->matches.begin(), rec->matches.end());  // byte order, as strcmp
  return FindNext(rec);
}
