#pragma once

// Ignores SIGPIPE (a pager that quits early must not stop a decode halfway)
// and SIGXFSZ (a file-size limit shows as a failed write, EFBIG).
void IgnoreStopSignals();

// On SIGINT, SIGTERM and SIGHUP, gives back the disk space reserved past the
// end of the file being decoded (FileReserveAhead, platform/file.h) before
// the run ends, and then ends it as the signal's default action does, so
// that its exit status is the same. A signal that the run was started with
// ignored (nohup) stays ignored.
void TrimReservationOnStopSignals();
