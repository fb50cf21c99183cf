#include <windows.h>

#include <cerrno>

#include "app/modes/cli.h"

namespace app {

// A write to a closed pipe fails with an error on Windows; no signal ends
// the program.
void report_broken_pipe_as_write_error() {}

// The C library reports a pipe whose reader has closed it as EINVAL; the
// system's error tells: ERROR_NO_DATA (the pipe is being closed),
// ERROR_PIPE_NOT_CONNECTED (what Wine gives), ERROR_BROKEN_PIPE.
bool reader_went_away(int err) {
    const DWORD error = GetLastError();
    return err == EPIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_BROKEN_PIPE;
}

}  // namespace app
