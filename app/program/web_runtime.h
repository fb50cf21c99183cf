// The web engine the window's page runs in. On Linux it comes with the
// program's packages (WebKitGTK); on Windows it is the Microsoft Edge
// WebView2 runtime, which a machine may lack.
#pragma once

namespace app {

// Whether the window mode can show its page. When the engine is missing,
// the user is told so (a message box on Windows) and offered its download
// page; the program then ends with status 1.
bool web_runtime_ready();

// Whether this platform has a --check-webview mode.
bool web_runtime_checkable();
// --check-webview: prints the engine that was found (version and folder)
// or why none was usable. Exit status: 0 found, 1 none.
int check_web_runtime_main();

}  // namespace app
