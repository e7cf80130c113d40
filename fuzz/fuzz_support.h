// What every fuzz target shares: a scratch directory of its own that each
// input meets empty, the program's messages sent nowhere, and a check that
// stops the fuzzer with the broken invariant named.
#pragma once
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace fuzz {

namespace fs = std::filesystem;

// Aborts with the failed condition; libFuzzer then saves the input.
#define FUZZ_CHECK(cond)                                                                       \
  do {                                                                                         \
    if (!(cond)) {                                                                             \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond);      \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

inline std::string& ScratchPath() {
  static std::string path;
  return path;
}

// Makes the scratch directory the current one, once per process, and removes
// it at exit. Standard output (the program's messages) goes to /dev/null.
inline void EnterScratchDir() {
  std::string& scratch = ScratchPath();
  if (!scratch.empty()) return;
  std::string tmpl = (fs::temp_directory_path() / "jexodec-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data()) || ::chdir(tmpl.c_str()) != 0) std::abort();
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  scratch = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(ScratchPath(), ec);
  });
}

// Caps the size of every file the process writes: a write beyond it fails
// with EFBIG, as on a full disk, instead of filling memory or disk with an
// assembly file of the gigabytes an input may claim.
inline void LimitFileSize(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, bytes};
  FUZZ_CHECK(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
}

// Removes everything the last input left in the scratch directory.
inline void ClearScratchDir() {
  std::fflush(stdout);
  for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
}

// The names in the scratch directory.
inline std::set<std::string> ScratchNames() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
  return names;
}

inline void WriteFile(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

inline std::string ReadFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Prints `what` and the input as hex, 32 bytes a line, then aborts: for the
// differential targets, where two variants disagree.
[[noreturn]] inline void DisagreeAndAbort(const std::string& what, const unsigned char* data, size_t size) {
  std::fprintf(stderr, "%s\ninput of %zu bytes:\n", what.c_str(), size);
  for (size_t i = 0; i < size; ++i) std::fprintf(stderr, "%02x%s", data[i], (i % 32 == 31 || i + 1 == size) ? "\n" : " ");
  std::abort();
}

}  // namespace fuzz
