// The command line, read into what the run is to do before anything runs.
#pragma once
#include <string>

struct Options {
  enum Action { kDecode, kHelp, kVersion, kUsageError };
  // What the input names: a pattern searched for in the current directory,
  // one file named with its directory, or standard input ("-").
  enum Source { kPattern, kNamedFile, kStandardInput };

  Action action = kDecode;
  // After kUsageError: the line printed before the usage block.
  const char* usage_message = nullptr;
  // The rest holds after kDecode only.
  bool debug = false;           // "/a" in the second argument
  const char* input = nullptr;  // the first argument
  Source source = kPattern;
  // Where decoded files land: the named file's directory, its separator
  // included; empty for the current directory.
  std::string output_dir;
  bool sync = true;
};

// Reads the arguments of `argv`, and `sync_env`, the value of JEXODEC_SYNC
// (nullptr when it is not set), into Options. Prints nothing and touches no
// file.
//
// --help, -h, --version and -V count only as the sole argument; beside a
// second argument they are patterns like any other text. No argument, more
// than two, or a first one longer than kMaxPath is a usage error. Syncing is
// on unless JEXODEC_SYNC=0 asks for bulk work on disposable output.
Options ParseOptions(int argc, const char* const* argv, const char* sync_env);
