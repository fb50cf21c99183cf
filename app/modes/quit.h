// tarvvovad --quit: ends the running program (an installer replaces its
// files next) and waits for it.
#pragma once

namespace app {

// How long --quit waits for the running program to end.
inline constexpr int kQuitWaitMs = 10000;

enum class QuitOutcome { none, ended, running };

// Says on standard error what became of the running program, in the command
// line's language. The exit status: 0 when it ended or none ran, 1 when it
// is still running.
int quit_report(QuitOutcome outcome);

}  // namespace app
