// Whether the messages go to a terminal.
#pragma once

// True when standard output is a terminal (not a pipe or a file).
bool StandardOutputIsTerminal();
