#pragma once

// Ignores SIGPIPE (a pager that quits early must not stop a decode halfway)
// and SIGXFSZ (a file-size limit shows as a failed write, EFBIG).
void IgnoreStopSignals();
