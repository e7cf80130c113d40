// The command line, read into what the run is to do before anything runs.
//
// Two readings. Without any of the options below, the command line is read
// as it always was: one operand (a file, a pattern or "-") and an optional
// switch argument that turns debug output on when it holds "/a"; --help,
// -h, --version and -V count only as the sole argument. The first of these
// options anywhere, or "--", reads it as GNU tools read theirs: options
// before, between or behind the operands, every other argument an operand,
// and "/a" the switch.
//
//   -o DIR, --output-dir=DIR   decoded and working files go into DIR
//   --strict                   an exit status and standard error that tell
//   --list [DIR...]            list the files in parts waiting in DIR
//   --json                     --list as JSON lines
//   -q, --quiet                no banner, no success lines
//   --keep-case                decoded names keep the case announced
//   -c, --stdout               single-part files to standard output
//   --                         every argument behind it is an operand
#pragma once
#include <string>
#include <vector>

struct Options {
  enum Action { kDecode, kHelp, kVersion, kUsageError, kList };
  // What an operand names: a pattern searched for in the current directory,
  // one file named with its directory, or standard input ("-").
  enum Source { kPattern, kNamedFile, kStandardInput };

  struct Operand {
    const char* input = nullptr;
    Source source = kPattern;
    // Where its decoded files land: the named file's directory, its
    // separator included; empty for the current directory.
    std::string output_dir;
  };

  Action action = kDecode;
  // After kUsageError: the line printed before the usage block, or, in the
  // GNU reading (gnu true), the line on standard error.
  const char* usage_message = nullptr;
  std::string usage_detail;  // the option a GNU usage error names
  // Whether the command line was read the GNU way.
  bool gnu = false;
  // The rest holds after kDecode (and kList) only.
  bool debug = false;           // "/a" as the switch
  // The first operand, as the one operand of the first reading.
  const char* input = nullptr;
  Source source = kPattern;
  std::string output_dir;
  // Every operand in the order given; for kList the directories to list.
  std::vector<Operand> operands;
  bool sync = true;
  // -o DIR: the directory every decoded and working file goes into, with a
  // separator behind it; empty when not given.
  std::string forced_output_dir;
  const char* output_dir_arg = nullptr;  // DIR as given
  bool strict = false;
  bool quiet = false;
  bool keep_case = false;
  bool to_stdout = false;
  bool json = false;
};

// Reads the arguments of `argv`, and `sync_env`, the value of JEXODEC_SYNC
// (nullptr when it is not set), into Options. Prints nothing and touches no
// file.
//
// In the first reading: no argument, more than two, or a first one longer
// than kMaxPath is a usage error. In the GNU reading: an unknown option, an
// option without its argument, no operand (but for --help, --version and
// --list), or an operand longer than kMaxPath. Syncing is on unless
// JEXODEC_SYNC=0 asks for bulk work on disposable output.
Options ParseOptions(int argc, const char* const* argv, const char* sync_env);
