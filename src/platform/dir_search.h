// Directory search over the current directory, with DOS-style attributes.
//
// The first match reads the directory's names once and sorts them by byte
// value; the next match walks that snapshot, so files that the run creates
// meanwhile are not met. Attributes are read when an entry is delivered; an
// entry that has gone by then is passed over, and one that cannot be read is
// delivered with the failure, for the caller to report.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

constexpr unsigned kAttrReadOnly = 0x01;
constexpr unsigned kAttrHidden = 0x02;
constexpr unsigned kAttrSystem = 0x04;
constexpr unsigned kAttrVolumeLabel = 0x08;
constexpr unsigned kAttrDirectory = 0x10;
constexpr unsigned kAttrArchive = 0x20;

struct SearchRecord {
  // The entry delivered last. `error` is 0, or the errno of an entry whose
  // attributes could not be read: `attrib` then holds only what its name
  // tells (hidden).
  unsigned attrib = 0;
  std::string name;
  int error = 0;
  // The search in progress.
  std::vector<std::string> matches;
  size_t next = 0;
  unsigned mask = 0;
};

// `*` matches any run of characters, `?` exactly one, ASCII letters match
// regardless of case; a pattern that ends in ".*" also matches a name
// without any dot.
bool WildcardMatch(const char* pattern, const char* name);

// The attributes of an entry from what stat said of it: its mode when
// stat_error is 0; otherwise stat's errno and, after it, lstat's (0 when
// lstat found the entry itself). A link that leads nowhere (stat: ENOENT,
// ENOTDIR or ELOOP; lstat finds it) is a system entry. Returns 0 with the
// attributes, -1 when the entry has gone (lstat: ENOENT, ENOTDIR), or the
// errno of any other failure (lstat's, else stat's), with the attributes
// that the name alone gives.
int AttributesOf(const char* name, int stat_error, unsigned mode, int lstat_error, unsigned* attrib);

// Starts a search of the current directory. The mask admits hidden, system
// and directory entries by their bits; mask 0 admits ordinary files only.
// Returns 0 when an entry was placed in the record, non-zero otherwise.
int FindFirst(const char* pattern, unsigned mask, SearchRecord* rec);

// Places the next entry in the record: 0, or non-zero when none is left.
int FindNext(SearchRecord* rec);
