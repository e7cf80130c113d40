/*
 * Turns the arguments and the sync setting into one Options value. WantsGnuReading looks over all
 * the arguments first and decides between ParseGnu and the older reading in ParseOptions. Both
 * build operands with ReadOperand and then copy the first into the single-operand fields with
 * TakeFirstOperand. Errors come back as an Options whose action is kUsageError. The result keeps
 * pointers into argv, so argv must outlive it.
 */
#include "app/options.h"

#include <cstring>

#include "common/run_state.h"
#include "platform/path.h"
#include "scan/auto_decode.h"

namespace {

// argc counts the program name, so 2 means exactly one argument. With anything beside it, "-h" is
// not taken as a request for help here.
bool IsSoleArgument(int argc, const char* const* argv, const char* long_form, const char* short_form) {
  return argc == 2 && (std::strcmp(argv[1], long_form) == 0 || std::strcmp(argv[1], short_form) == 0);
}

Options UsageError(const char* message) {
  Options o;
  o.action = Options::kUsageError;
  o.usage_message = message;
  return o;
}

// A usage error of the GNU reading; --strict anywhere before "--" holds for
// it too, whether it came before the error or not.
Options GnuUsageError(int argc, const char* const* argv, const char* message, const char* detail) {
  Options o = UsageError(message);
  o.gnu = true;
  o.usage_detail = detail;
  // Looks through argv again because parsing stops at the first error, and a --strict behind it
  // has not been reached yet.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--strict") == 0) o.strict = true;
  }
  return o;
}

// The long options of the GNU reading, and whether each takes an argument.
struct LongOption {
  const char* name;
  bool takes_argument;
};
constexpr LongOption kLongOptions[] = {
    {"output-dir", true}, {"strict", false}, {"list", false},   {"json", false},  {"quiet", false},
    {"keep-case", false}, {"stdout", false}, {"help", false},   {"version", false},
};

// The option of `arg` ("--name" or "--name=value"), or nullptr.
const LongOption* FindLongOption(const char* arg) {
  if (std::strncmp(arg, "--", 2) != 0) return nullptr;
  const char* name = arg + 2;
  // The name ends at '=' or at the end of the argument. For "--output-dir=out" n is 10, the full
  // length of the table's name; "--out" gives 3 and matches nothing, as shortened names are not
  // accepted.
  const size_t n = std::strcspn(name, "=");
  for (const LongOption& o : kLongOptions) {
    if (std::strlen(o.name) == n && std::strncmp(o.name, name, n) == 0) return &o;
  }
  return nullptr;
}

// Whether `arg` is a cluster of the short options -q, -c and -o (with -h and
// -V beside them), -o with its argument behind it or not.
bool IsNewShortCluster(const char* arg) {
  // A lone "-" is standard input, and arguments with "--" belong to the long options.
  if (arg[0] != '-' || arg[1] == '\0' || arg[1] == '-') return false;
  bool new_one = false;
  for (const char* p = arg + 1; *p; ++p) {
    // What follows the o is its argument, not more letters, so the scan ends here: "-oxyz" counts,
    // while "-xo" has already failed at x.
    if (*p == 'o') return true;
    if (*p == 'q' || *p == 'c') {
      new_one = true;
    } else if (*p != 'h' && *p != 'V') {
      return false;
    }
  }
  // "-h", "-V" and "-hV" alone give false and leave the older reading in force; "-hq" gives true.
  return new_one;
}

// Whether any argument asks for the GNU reading.
bool WantsGnuReading(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--") == 0 || IsNewShortCluster(a)) return true;
    const LongOption* o = FindLongOption(a);
    // --help and --version exist in both readings, so they do not choose the GNU one by
    // themselves.
    if (o && std::strcmp(o->name, "help") != 0 && std::strcmp(o->name, "version") != 0) return true;
  }
  return false;
}

// The operand `arg`: standard input and a pattern have no directory, their
// files land in the current one; a named file's land beside it.
Options::Operand ReadOperand(const char* arg) {
  Options::Operand op;
  op.input = arg;
  const char* last_sep = nullptr;
  for (const char* p = arg; *p; ++p) {
    if (IsDirSeparator(*p)) last_sep = p;
  }
  if (std::strcmp(arg, kStandardInputName) == 0) {
    op.source = Options::kStandardInput;
  } else if (last_sep) {
    op.source = Options::kNamedFile;
    // The separator is kept: "in/a.txt" has it at offset 2, so three characters are copied and the
    // directory is "in/". A name without a separator stays a pattern with an empty directory, even
    // when it holds no wildcard.
    op.output_dir.assign(arg, static_cast<size_t>(last_sep - arg) + 1);
  }
  return op;
}

// Without operands, as --help or --list may leave it, the single fields keep their defaults and
// input stays nullptr.
void TakeFirstOperand(Options* o) {
  if (o->operands.empty()) return;
  o->input = o->operands[0].input;
  o->source = o->operands[0].source;
  o->output_dir = o->operands[0].output_dir;
}

// An empty name is refused, which also keeps back() below valid. The length must stay under
// kMaxPath so that the name still fits it once the separator is added. "out" is stored as "out/",
// while output_dir_arg keeps the text as typed for messages. When the option is repeated, the last
// one holds.
bool SetOutputDir(Options* o, const char* dir) {
  if (*dir == '\0' || std::strlen(dir) >= kMaxPath) return false;
  o->forced_output_dir = dir;
  o->output_dir_arg = dir;
  if (!IsDirSeparator(o->forced_output_dir.back())) o->forced_output_dir += '/';
  return true;
}

// Applies one long option; `value` is what follows '=' (nullptr: none) and
// *i moves on over an argument taken from the next place.
const char* ApplyLongOption(Options* o, const LongOption& opt, const char* value, int argc,
                            const char* const* argv, int* i, bool* help, bool* version, bool* list) {
  const std::string name = opt.name;
  if (!opt.takes_argument && value) return "option doesn't allow an argument";
  // "--output-dir=" comes with an empty value, not nullptr, so it does not take the next argument;
  // SetOutputDir refuses it.
  if (opt.takes_argument && !value) {
    if (*i + 1 >= argc) return "option requires an argument";
    // Moves the caller's index too, or the loop in ParseGnu would read the directory again as an
    // operand.
    value = argv[++*i];
  }
  if (name == "output-dir") return SetOutputDir(o, value) ? nullptr : "not a usable directory name";
  if (name == "strict") o->strict = true;
  if (name == "list") *list = true;
  if (name == "json") o->json = true;
  if (name == "quiet") o->quiet = true;
  if (name == "keep-case") o->keep_case = true;
  if (name == "stdout") o->to_stdout = true;
  if (name == "help") *help = true;
  if (name == "version") *version = true;
  return nullptr;
}

// Goes through the arguments once, collecting flags and operands, and chooses the action only
// after the loop. An unknown option is therefore an error even beside --help.
Options ParseGnu(int argc, const char* const* argv) {
  Options o;
  o.gnu = true;
  bool help = false, version = false, list = false, options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Behind "--" everything is an operand, "/a" and names starting with '-' included.
    if (options_done || std::strcmp(a, "-") == 0 || a[0] != '-') {
      if (!options_done && std::strcmp(a, "/a") == 0) {
        o.debug = true;
      } else if (std::strlen(a) > kMaxPath) {
        return GnuUsageError(argc, argv, "operand too long (at most 259 characters)", a);
      } else {
        o.operands.push_back(ReadOperand(a));
      }
    } else if (std::strcmp(a, "--") == 0) {
      options_done = true;
    } else if (a[1] == '-') {
      const LongOption* opt = FindLongOption(a);
      if (!opt) return GnuUsageError(argc, argv, "unrecognized option", a);
      const char* eq = std::strchr(a, '=');
      if (const char* err = ApplyLongOption(&o, *opt, eq ? eq + 1 : nullptr, argc, argv, &i, &help, &version, &list))
        return GnuUsageError(argc, argv, err, a);
    } else {
      for (const char* p = a + 1; *p; ++p) {
        if (*p == 'q') {
          o.quiet = true;
        } else if (*p == 'c') {
          o.to_stdout = true;
        } else if (*p == 'h') {
          help = true;
        } else if (*p == 'V') {
          version = true;
        } else if (*p == 'o') {
          // The rest of the cluster is the directory if there is any, else the next argument:
          // "-qoout" and "-qo out" both give "out".
          const char* dir = p[1] ? p + 1 : (i + 1 < argc ? argv[++i] : nullptr);
          if (!dir) return GnuUsageError(argc, argv, "option requires an argument", "-o");
          if (!SetOutputDir(&o, dir)) return GnuUsageError(argc, argv, "not a usable directory name", dir);
          // The rest of this argument has been used up as the directory, so its letters must not
          // be read as options.
          break;
        } else {
          return GnuUsageError(argc, argv, "invalid option", a);
        }
      }
    }
  }
  // The order settles which request wins: help, then version, then list. The checks for --json
  // without --list and for a missing operand come last, so "--help --json" still prints the help,
  // and --list may go without operands.
  if (help) {
    o.action = Options::kHelp;
  } else if (version) {
    o.action = Options::kVersion;
  } else if (list) {
    o.action = Options::kList;
  } else if (o.json) {
    return GnuUsageError(argc, argv, "option needs --list", "--json");
  } else if (o.operands.empty()) {
    return GnuUsageError(argc, argv, "missing operand", "");
  }
  TakeFirstOperand(&o);
  return o;
}

}  // namespace

Options ParseOptions(int argc, const char* const* argv, const char* sync_env) {
  // Only the exact value "0" turns syncing off; unset, empty or "00" leave it on.
  const bool sync = !(sync_env && std::strcmp(sync_env, "0") == 0);
  if (WantsGnuReading(argc, argv)) {
    Options o = ParseGnu(argc, argv);
    o.sync = sync;
    return o;
  }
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
  // Two arguments are the most this reading takes, the operand and the switch.
  if (argc >= 4) return UsageError("Illegal additional parameters !");
  const char* arg = argv[1];
  if (std::strlen(arg) > kMaxPath) return UsageError("Parameter too long (at most 259 characters) !");
  // Here "/a" may stand anywhere in the second argument, where the GNU reading wants the whole
  // argument to match.
  o.debug = argc == 3 && std::strstr(argv[2], "/a");
  o.sync = sync;
  o.operands.push_back(ReadOperand(arg));
  TakeFirstOperand(&o);
  return o;
}
