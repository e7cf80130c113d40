// The texts of the command line: banner, usage block, help and version.
#pragma once

// How the lines of these texts end: in CR LF, as every message of a run and
// the usage block after a usage error; or in a plain LF, as --help and
// --version print them.
enum LineEnds : int { kCrLfLines, kLfLines };

// An empty line, the three banner lines, an empty line.
void PrintBanner(LineEnds ends);

// The usage block from "Usage: Jexodecoder v-..." through the four usage lines.
void PrintUsage(LineEnds ends);

// --help: the usage block, the forms that read standard input or print this
// text or the version, every option, and where the manual is. Follows the banner. In LF
// lines.
void PrintHelp();

// --version: one line, the program's name and its version, in an LF line.
void PrintVersion();
