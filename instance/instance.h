// One program per user session: the application id as a name on the session
// bus, as GApplication does it. The window program owns the name and serves
// a small object; a later start finds the name taken, hands its request to
// the owner and ends, so there is never a second window or tray icon. The
// command line hands over without loading the window's libraries: the bus
// library is loaded only when a call needs it (gio_posix.h).
//
// Every call runs on the thread that runs the program's main loop; requests
// to the owner arrive there too.
#pragma once

#include <functional>
#include <string>

namespace tarv_instance {

// The window program's start: owns the name for this process and serves
// requests to it. true when this process is the first (or there is no bus
// to share, or app_id is no bus name); false when a running program took
// `request` ("show", "toggle") and this start should end.
bool claim(const std::string& app_id, const std::string& request);

// What the owner does with a request ("show", "toggle", "quit") from a later
// start, and that start's startup-notification id ("" when none).
using RequestHandler = std::function<void(const std::string& request, const std::string& startup_id)>;
void on_request(RequestHandler handler);

// A later start: hands `request` to the running program. true when one took
// it; false when none runs (or none answered), and the caller starts its own.
bool hand_over(const std::string& app_id, const std::string& request);

// tarvvovad --quit: asks the running program to end and waits up to
// timeout_ms for its name to go, which it does as the process ends.
enum class Ending { none, ended, running };
Ending end(const std::string& app_id, int timeout_ms);

}  // namespace tarv_instance
