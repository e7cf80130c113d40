#include "scan/open_assemblies.h"

#include <algorithm>
#include <utility>

#include "common/message.h"
#include "common/run_state.h"

namespace {

// Enough for the files of a few posts whose parts are mixed, and few beside
// the descriptors of the held lists.
constexpr size_t kOpenAssembliesAtMost = 16;

// Closes one kept assembly. Its bytes were written when its parts were; a
// failure of the close is reported as a part's would be. Returns false then.
bool CloseKept(RunState& run, OpenAssembly* kept) {
  if (int err = FileClose(kept->file.release())) {
    SayError(run, "Cannot write a part (close failed) [reason:%d]", err);
    return false;
  }
  return true;
}

std::vector<OpenAssembly>::iterator Find(RunState& run, const std::string& path) {
  return std::find_if(run.OpenAssemblies.begin(), run.OpenAssemblies.end(),
                      [&](const OpenAssembly& a) { return a.path == path; });
}

}  // namespace

OpenAssembly* FindOpenAssembly(RunState& run, const std::string& path) {
  auto kept = Find(run, path);
  if (kept == run.OpenAssemblies.end()) return nullptr;
  kept->last_use = ++run.OpenAssemblyUses;
  return &*kept;
}

FileHandle LendOpenAssembly(RunState& run, OpenAssembly* kept) {
  FileHandle f = std::move(kept->file);
  run.OpenAssemblies.erase(run.OpenAssemblies.begin() + (kept - run.OpenAssemblies.data()));
  return f;
}

bool KeepOpenAssembly(RunState& run, const std::string& path, int64_t length, FileHandle* des) {
  if (!run.DirLocked) return false;
  if (run.OpenAssemblies.size() >= kOpenAssembliesAtMost) {
    auto oldest = std::min_element(run.OpenAssemblies.begin(), run.OpenAssemblies.end(),
                                   [](const OpenAssembly& a, const OpenAssembly& b) { return a.last_use < b.last_use; });
    CloseKept(run, &*oldest);
    run.OpenAssemblies.erase(oldest);
  }
  OpenAssembly kept;
  kept.path = path;
  kept.file = std::move(*des);
  kept.length = length;
  kept.last_use = ++run.OpenAssemblyUses;
  run.OpenAssemblies.push_back(std::move(kept));
  return true;
}

void NoteListKnown(RunState& run, const std::string& path) {
  if (OpenAssembly* kept = FindOpenAssembly(run, path)) kept->list_known = true;
}

bool CloseOpenAssembly(RunState& run, const std::string& path) {
  auto kept = Find(run, path);
  if (kept == run.OpenAssemblies.end()) return true;
  const bool closed = CloseKept(run, &*kept);
  run.OpenAssemblies.erase(kept);
  return closed;
}

void CloseOpenAssemblies(RunState& run) {
  for (OpenAssembly& kept : run.OpenAssemblies) CloseKept(run, &kept);
  run.OpenAssemblies.clear();
}
