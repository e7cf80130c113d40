#include "app/usage.h"

#include "app/version.h"
#include "common/message.h"

void PrintBanner() {
  SayEmptyLine();
  Say("jexodec v" JEXODEC_VERSION " - restores files carried in Jexo-encoded text messages");
  Say("Decodes whole files and files posted in parts, over many messages and runs.");
  // The history names past releases: it grows by hand with each release.
  Say("History: v1.0 single files, v1.1 files in parts, v1.2 safe final names.");
  SayEmptyLine();
}

void PrintUsage() {
  Say("Usage: Jexodecoder v-" JEXODEC_VERSION);
  SayEmptyLine();
  Say("jexodec filename             (for normal operation) ");
  Say("jexodec \"*.txt\"              (for operation on multiple files)");
  Say("jexodec filename  /a         (for all debug output) ");
  Say("jexodec filename  /a  | more (for all debug output with paging) ");
}

void PrintHelp() {
  PrintUsage();
  Say("jexodec -                    (the messages from standard input)");
  Say("jexodec --help | --version   (this text, or the version alone)");
  SayEmptyLine();
  Say("The messages, the files left in the output directory and the exit status");
  Say("are explained in the manual: man jexodec");
}

void PrintVersion() { Say("jexodec " JEXODEC_VERSION); }
