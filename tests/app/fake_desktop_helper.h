// A stand-in desktop helper for the handler tests: a shell script installed
// as tarvvovad-desktop-helper that records each run (its arguments and when
// it started and ended).
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "test_support.h"

namespace apptest {

// One run of the stand-in desktop helper.
struct OpenerRun {
    std::vector<std::string> args;
    int64_t start_ms = 0;
    int64_t end_ms = 0;
};

// A shell script installed as the desktop helper. Each run records its
// arguments and its start and end times (CLOCK_MONOTONIC, ms) in a log of
// its own, and waits while the file "hold" exists.
class FakeDesktopHelper {
public:
    FakeDesktopHelper() : root_("desktop-helper") {
        dir_ = root_.path() + "/it's $(touch PWNED)";
        std::filesystem::create_directories(dir_);
        const std::string script = dir_ + "/tarvvovad-desktop-helper";
        apptest::write_file(script,
                            "#!/bin/sh\n"
                            "dir=$(dirname \"$0\")\n"
                            "now() { date +%s%N; }\n"
                            "log=$(mktemp \"$dir/run.XXXXXX\")\n"
                            "echo \"start $(now)\" >> \"$log\"\n"
                            "for a in \"$@\"; do printf 'arg %s\\n' \"$a\" >> \"$log\"; done\n"
                            "while [ -e \"$dir/hold\" ]; do sleep 0.01; done\n"
                            "echo \"end $(now)\" >> \"$log\"\n"
                            "mv \"$log\" \"$log.done\"\n"
                            "exit 0\n");
        ::chmod(script.c_str(), 0755);
        app::set_desktop_helper_program_path_for_tests(script.c_str());
    }
    ~FakeDesktopHelper() {
        release();
        eventually([&] { return started() == finished().size(); });
        app::set_desktop_helper_program_path_for_tests(nullptr);
    }
    void hold() { apptest::write_file(dir_ + "/hold", ""); }
    void release() { std::remove((dir_ + "/hold").c_str()); }

    size_t started() const {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            if (e.path().filename().string().rfind("run.", 0) == 0) ++n;
        }
        return n;
    }
    // Finished runs, in the order they started.
    std::vector<OpenerRun> finished() const {
        std::vector<OpenerRun> runs;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name.size() < 5 || name.substr(name.size() - 5) != ".done") continue;
            OpenerRun r;
            std::istringstream in(apptest::read_file(e.path().string()));
            for (std::string line; std::getline(in, line);) {
                // date +%s%N: nanoseconds.
                if (line.rfind("start ", 0) == 0) r.start_ms = std::atoll(line.c_str() + 6) / 1000000;
                if (line.rfind("end ", 0) == 0) r.end_ms = std::atoll(line.c_str() + 4) / 1000000;
                if (line.rfind("arg ", 0) == 0) r.args.push_back(line.substr(4));
            }
            runs.push_back(r);
        }
        std::sort(runs.begin(), runs.end(),
                  [](const OpenerRun& a, const OpenerRun& b) { return a.start_ms < b.start_ms; });
        return runs;
    }
    std::vector<OpenerRun> wait_for(size_t n) const {
        eventually([&] { return finished().size() >= n; });
        return finished();
    }
    bool pwned() const { return apptest::file_exists(dir_ + "/PWNED") || apptest::file_exists("PWNED"); }

private:
    TempDir root_;
    std::string dir_;
};

// Everything spawned by a call has ended: the coroutines and the runs.
inline void settle(const FakeDesktopHelper& helper) {
    eventually([&] { return helper.started() == helper.finished().size(); });
}

}  // namespace apptest
