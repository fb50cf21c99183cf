// The window mode's words in --help, and what the program says when it
// cannot open its window: they name each platform's own ways (a desktop's
// keyboard settings or a shortcut's key, the login entry, the display).
#pragma once

namespace app {

extern const char* const kWindowNote;
extern const char* const kNoDisplayNote;

}  // namespace app
