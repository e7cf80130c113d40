// What a trigger line announces, and the names of the files it leads to.
#pragma once
#include <string>

struct RunState;

// Turns the letters a to z into A to Z in place; every other byte stays.
void UpperCase(std::string* text);

// Takes name=, size=, line= and part= from a trigger line into TargetBase,
// TargetExt, FileSize, LineLength and PartNumber. The name is everything
// behind "name=", reduced to its last path component; the other fields are
// looked for only before "name=". The name's letters a to z are upper-cased
// unless --keep-case (RunState::KeepCase) keeps the name as announced.
// Returns 0, or 1 after reporting and counting a missing field. Cuts `line`
// where "name=" begins.
int ReadTriggerFields(RunState& run, char* line);

struct DecodePaths {
  std::string des_file;   // DECODE.TMP, or the assembly file NAME.TMP
  std::string part_info;  // NAME.DEC, for a part only
};

// Forms TargetName and the paths of the decode. Returns 0, or 1 after
// reporting and counting a name whose paths would not fit in 259 characters:
// a name is never cut into another name.
int FormNames(RunState& run, DecodePaths* paths);

// True when TargetName would be a name of the program's own working files:
// one ending in .TMP, .DEC or .DES in any case (an assembly file, a
// part-info file or its temporary, DECODE.TMP). A decoded file never gets
// such a name.
bool IsWorkingName(const RunState& run);

// True when the assembly file of a file in parts would be DECODE.TMP (in
// any case), the file every single-part decode empties.
bool IsSinglePartTemp(const RunState& run);
