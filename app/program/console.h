// The standard streams of the command-line modes.
#pragma once

namespace app {

// Makes the standard streams reach the console the program was started
// from. A terminal's streams are the program's already; a Windows window
// program has no console of its own and borrows its starter's, keeping
// streams that were redirected. Call before runtime_init.
void console_attach();

}  // namespace app
