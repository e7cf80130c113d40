/*
 * Asks isatty about descriptors 1 and 2; a failed query counts as no terminal.
 */
#include "platform/terminal.h"

#include <unistd.h>

bool StandardOutputIsTerminal() { return ::isatty(1) == 1; }

bool StandardErrorIsTerminal() { return ::isatty(2) == 1; }
