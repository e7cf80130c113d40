#pragma once

// One run of the program: banner, argument check, file selection, the decode
// of each selected file and the summary. Returns the exit status: 1 after a
// usage error, 0 otherwise.
int RunJexodec(int argc, char** argv);
