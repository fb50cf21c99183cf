// A stand-in window program for the instance tests: claims APP_ID, prints
// "claimed" (or "not first"), then one line "REQUEST STARTUP_ID" per request
// it is handed, and ends on "quit" unless started with --ignore-quit.
//   tarv_instance_owner APP_ID [--ignore-quit]
#include <glib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "instance/instance.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool ignore_quit = argc > 2 && std::strcmp(argv[2], "--ignore-quit") == 0;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    tarv_instance::on_request([&](const std::string& request, const std::string& startup_id) {
        std::printf("%s %s\n", request.c_str(), startup_id.c_str());
        std::fflush(stdout);
        if (request == "quit" && !ignore_quit) g_main_loop_quit(loop);
    });
    const bool first = tarv_instance::claim(argv[1], "show");
    std::printf("%s\n", first ? "claimed" : "not first");
    std::fflush(stdout);
    if (first) g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
