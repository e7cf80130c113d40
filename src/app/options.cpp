/*
 * Sorts the command line into one Options value by a chain of early returns. The sole-argument
 * forms are tested first, then the argument count and length, so the code below them can read
 * argv[1] freely. What remains is a decode, whose source follows from the last separator in the
 * first argument.
 */
#include "app/options.h"

#include <cstring>

#include "common/run_state.h"
#include "platform/path.h"
#include "scan/auto_decode.h"

namespace {

bool IsSoleArgument(int argc, const char* const* argv, const char* long_form, const char* short_form) {
  return argc == 2 && (std::strcmp(argv[1], long_form) == 0 || std::strcmp(argv[1], short_form) == 0);
}

Options UsageError(const char* message) {
  Options o;
  o.action = Options::kUsageError;
  o.usage_message = message;
  return o;
}

}  // namespace

Options ParseOptions(int argc, const char* const* argv, const char* sync_env) {
  Options o;
  if (IsSoleArgument(argc, argv, "--version", "-V")) {
    o.action = Options::kVersion;
    return o;
  }
  if (IsSoleArgument(argc, argv, "--help", "-h")) {
    o.action = Options::kHelp;
    return o;
  }
  if (argc <= 1) return UsageError("Missing parameter (filename or filename*.* required) !");
  if (argc >= 4) return UsageError("Illegal additional parameters !");
  const char* arg = argv[1];
  if (std::strlen(arg) > kMaxPath) return UsageError("Parameter too long (at most 259 characters) !");
  o.input = arg;
  // The count test comes first because argv[2] is an argument only then; "/a" matches anywhere in
  // it, as in "x/ab".
  o.debug = argc == 3 && std::strstr(argv[2], "/a");
  o.sync = !(sync_env && std::strcmp(sync_env, "0") == 0);

  const char* last_sep = nullptr;
  for (const char* p = arg; *p; ++p) {
    if (IsDirSeparator(*p)) last_sep = p;
  }
  // Standard input and a pattern have no directory: their files land in the
  // current one; a named file's land beside it.
  if (std::strcmp(arg, kStandardInputName) == 0) {
    o.source = Options::kStandardInput;
  } else if (last_sep) {
    o.source = Options::kNamedFile;
    // The + 1 keeps the separator: "news/a.txt" has it at offset 4, so five characters, "news/",
    // are copied.
    o.output_dir.assign(arg, static_cast<size_t>(last_sep - arg) + 1);
  }
  return o;
}
