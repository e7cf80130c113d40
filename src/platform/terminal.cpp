#include "platform/terminal.h"

#include <unistd.h>

bool StandardOutputIsTerminal() { return ::isatty(1) == 1; }
