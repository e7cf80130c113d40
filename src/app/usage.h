// The texts of the command line: banner, usage block, help and version.
#pragma once

// An empty line, the three banner lines, an empty line.
void PrintBanner();

// The usage block from "Usage: Jexodecoder v-..." through the four usage lines.
void PrintUsage();

// --help: the usage block, the forms that read standard input or print this
// text or the version, and where the manual is. Follows the banner.
void PrintHelp();

// --version: one line, the program's name and its version.
void PrintVersion();
