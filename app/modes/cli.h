// The command-line search: tarvvovad --search QUERY [--scope desktop|system]
// [-0] asks searchFiles exactly as the page does and prints every decoded
// full path on its own line (or ended by a NUL with -0) on standard output;
// the summary and errors go to standard error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace app {

// Exit statuses of the command-line mode.
inline constexpr int kExitOk = 0;
inline constexpr int kExitSearchFailed = 1;  // a timeout or failure reply, or output that could not be written
inline constexpr int kExitUsage = 2;
// The reader of the results went away (a closed pipe, as with | head): not
// an error; the program ends quietly with the status of one ended by SIGPIPE.
inline constexpr int kExitReaderGone = 141;

// Runs the command line (argv[1] on). Returns the process exit status.
int cli_main(int argc, char** argv);

// A reader that went away (a closed pipe) shows as a failed write, so that
// the search can end in order (cli_posix.cpp ignores SIGPIPE; Windows has
// no such signal: cli_win32.cpp).
void report_broken_pipe_as_write_error();
// Whether the write that just failed with errno `err` failed because the
// reader went away (EPIPE; on Windows the pipe's own errors, which the C
// library reports as EINVAL).
bool reader_went_away(int err);

// The closing line on standard error: the count, or that nothing was
// found, and why the result may be incomplete: the result cap was reached
// (total at cap or more) or else the time budget ran out (limited); then
// how many folders could not be read, when any; for the system, where the
// answer came from (source: "index", "snapshot" or "walk"; "" says
// nothing). In Chinese or English.
std::string search_summary(bool system, int64_t total, int64_t shown, bool limited, int64_t unreadable, int64_t cap,
                           bool chinese = true, const std::string& source = "");

}  // namespace app
