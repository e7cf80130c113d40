/*
 * Prints the banner, the usage block, the help and the version from fixed text. The banner and the
 * usage block go through Line, since callers want them with different line ends; the help and the
 * version always use LF. JEXODEC_VERSION is joined to the text at compile time, so it must be a
 * string literal.
 */
#include "app/usage.h"

#include "app/version.h"
#include "common/message.h"

namespace {

// The text goes to Say as an argument, not as the format, so a percent sign in it would print as
// it stands.
void Line(LineEnds ends, const char* text) {
  if (ends == kLfLines) {
    SayLf(text);
  } else {
    Say("%s", text);
  }
}

}  // namespace

void PrintBanner(LineEnds ends) {
  Line(ends, "");
  Line(ends, "jexodec v" JEXODEC_VERSION " - restores files carried in Jexo-encoded text messages");
  Line(ends, "Decodes whole files and files posted in parts, over many messages and runs.");
  // The history names past releases: it grows by hand with each release.
  Line(ends, "History: v1.0 single files, v1.1 files in parts, v1.2 safe final names.");
  Line(ends, "");
}

// Shared by the help and by the usage error of the older reading, which asks for CR LF ends.
void PrintUsage(LineEnds ends) {
  Line(ends, "Usage: Jexodecoder v-" JEXODEC_VERSION);
  Line(ends, "");
  Line(ends, "jexodec filename             (for normal operation) ");
  Line(ends, "jexodec \"*.txt\"              (for operation on multiple files)");
  Line(ends, "jexodec filename  /a         (for all debug output) ");
  Line(ends, "jexodec filename  /a  | more (for all debug output with paging) ");
}

// Starts with the usage block, asked for with LF ends so that the whole help has one kind of line
// end. The options and the exit statuses are written out by hand: a change to the option table or
// to the statuses of --strict needs a change here too.
void PrintHelp() {
  PrintUsage(kLfLines);
  SayLf("jexodec -                    (the messages from standard input)");
  SayLf("jexodec -h | --help          (this text)");
  SayLf("jexodec -V | --version       (the version alone)");
  SayLf("");
  SayLf("jexodec [OPTION]... FILE|PATTERN|-...  (with any option below: several operands)");
  SayLf("  -o, --output-dir=DIR  decoded and working files go into DIR, which must exist");
  SayLf("      --strict          exit status 0 all good, 1 an error or nothing found,");
  SayLf("                        2 a usage error, 3 files in parts left incomplete;");
  SayLf("                        errors also on standard error");
  SayLf("      --list [DIR]...   list the files in parts waiting in DIR (default .)");
  SayLf("      --json            with --list: one JSON object a line");
  SayLf("  -q, --quiet           no banner and no success lines; errors still shown");
  SayLf("      --keep-case       decoded files keep the case of their announced names");
  SayLf("  -c, --stdout          single-part files to standard output, messages to");
  SayLf("                        standard error");
  SayLf("      --                every argument behind it is an operand");
  SayLf("  /a                    all debug output");
  SayLf("");
  SayLf("The messages, the files left in the output directory and the exit status");
  SayLf("are explained in the manual: man jexodec");
}

// One line without a banner, name and version parted by a space, easy for a script to read.
void PrintVersion() { SayLf("jexodec " JEXODEC_VERSION); }
