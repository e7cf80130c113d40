// Runs the built jexodec in a scratch directory and reads back what it left.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace harness {

// Path of the program under test (set by the build).
const char* ProgramPath();

// A fresh temporary directory, removed with its contents at the end.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
};

// Relative path -> content. A path that ends in '/' is a directory (content
// ignored); the content "<fifo>" makes a FIFO.
using Files = std::map<std::string, std::string>;

void Populate(const std::string& dir, const Files& files);
// Everything below dir, recursively, in the same form (FIFOs as "<fifo>").
Files Snapshot(const std::string& dir);

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// A file of `size` bytes that takes no room on disk: one hole, read as zeros.
void MakeSparseFile(const std::string& path, int64_t size);
// Up to `n` bytes of a file from `offset` on, for files too large to read whole.
std::string ReadRegion(const std::string& path, int64_t offset, size_t n);

struct RunResult {
  std::string out;  // standard output, exact bytes
  std::string err;  // standard error, which the program never uses
  int status = -1;  // exit status, or 128 + signal
};

// Runs the program in `cwd` with `args`; a file-size limit in bytes when
// fsize_limit >= 0 (as `ulimit -f` would set it), an address-space limit in
// bytes when as_limit >= 0 (as `ulimit -v`).
RunResult Run(const std::string& cwd, const std::vector<std::string>& args, long fsize_limit = -1,
              long as_limit = -1);

// Runs the program with `input` on its standard input, through a pipe that
// is written in pieces of changing sizes.
RunResult RunWithInput(const std::string& cwd, const std::vector<std::string>& args, const std::string& input);

// Runs the program as Run does, with its standard output on a pseudo-terminal
// that passes every byte unchanged; `out` is what reached the terminal.
RunResult RunOnTerminal(const std::string& cwd, const std::vector<std::string>& args);

// Runs the program with standard error on a pseudo-terminal and standard
// output into a pipe; standard input gets `input`, then after `pause_ms`
// `later`.
RunResult RunWithErrorOnTerminal(const std::string& cwd, const std::vector<std::string>& args,
                                 const std::string& input, int pause_ms, const std::string& later);

// True when the program under test is built with the sanitizers, which
// cannot run under an address-space limit.
bool ProgramIsSanitized();

// Lines joined, each followed by CR LF.
std::string Lines(const std::vector<std::string>& lines);

// What every run prints first.
const std::string& Banner();
// The usage block that follows a usage error.
const std::string& Usage();

// The files expected afterwards: `inputs` with `created` over them, and every
// directory that holds one of them.
Files Expected(const Files& inputs, const Files& created);

}  // namespace harness
