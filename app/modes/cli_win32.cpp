#include "app/modes/cli.h"

namespace app {

// A write to a closed pipe fails with an error on Windows; no signal ends
// the program.
void report_broken_pipe_as_write_error() {}

}  // namespace app
