#include <cerrno>
#include <csignal>

#include "app/modes/cli.h"

namespace app {

void report_broken_pipe_as_write_error() { std::signal(SIGPIPE, SIG_IGN); }

bool reader_went_away(int err) { return err == EPIPE; }

}  // namespace app
