// Whether the messages, and standard error, go to a terminal.
#pragma once

// True when standard output is a terminal (not a pipe or a file).
bool StandardOutputIsTerminal();

// True when standard error is a terminal.
bool StandardErrorIsTerminal();
