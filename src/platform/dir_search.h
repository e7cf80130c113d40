// Directory search over the current directory, with DOS-style attributes.
//
// The first match reads the directory's names once and sorts them by byte
// value; the next match walks that snapshot, so files that the run creates
// meanwhile are not met. Attributes are read when an entry is delivered.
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
  // The entry delivered last.
  unsigned attrib = 0;
  std::string name;
  // The search in progress.
  std::vector<std::string> matches;
  size_t next = 0;
  unsigned mask = 0;
};

// `*` matches any run of characters, `?` exactly one, ASCII letters match
// regardless of case; a pattern that ends in ".*" also matches a name
// without any dot.
bool WildcardMatch(const char* pattern, const char* name);

// Starts a search of the current directory. The mask admits hidden, system
// and directory entries by their bits; mask 0 admits ordinary files only.
// Returns 0 when an entry was placed in the record, non-zero otherwise.
int FindFirst(const char* pattern, unsigned mask, SearchRecord* rec);

// Places the next entry in the record: 0, or non-zero when none is left.
int FindNext(SearchRecord* rec);
