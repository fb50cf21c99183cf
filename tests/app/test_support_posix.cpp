// The tests' stand-in programs on Linux: shell scripts.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/command_line/command_line.h"
#include "test_support.h"

namespace apptest {

namespace {

const char* const kSearchScript =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "n=$(cat \"$dir/count\" 2>/dev/null || echo 0)\n"
    "echo $((n + 1)) > \"$dir/count\"\n"
    "printf '%s\\n' \"$@\" > \"$dir/args\"\n"
    "if [ \"$3\" = \"115,108,111,119\" ]; then\n"
    "  echo $$ > \"$dir/slow.pid.tmp\"\n"
    "  mv \"$dir/slow.pid.tmp\" \"$dir/slow.pid\"\n"
    "  exec sleep 1000\n"
    "fi\n"
    "cat \"$dir/output\" 2>/dev/null\n"
    "cat \"$dir/say\" 2>/dev/null\n"
    "end=$(cat \"$dir/end\" 2>/dev/null)\n"
    "if [ \"$end\" = kill ]; then kill -KILL $$; fi\n"
    "exit ${end:-0}\n";

const char* const kOpenerScript =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "now() { date +%s%N; }\n"
    "log=$(mktemp \"$dir/run.XXXXXX\")\n"
    "echo \"start $(now)\" >> \"$log\"\n"
    "for a in \"$@\"; do printf 'arg %s\\n' \"$a\" >> \"$log\"; done\n"
    "while [ -e \"$dir/hold\" ]; do sleep 0.01; done\n"
    "echo \"end $(now)\" >> \"$log\"\n"
    "mv \"$log\" \"$log.done\"\n"
    "cat \"$dir/say\" 2>/dev/null\n"
    "end=$(cat \"$dir/end\" 2>/dev/null)\n"
    "if [ \"$end\" = kill ]; then kill -KILL $$; fi\n"
    "exit ${end:-0}\n";

const char* const kFetcherScript =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "log=$(mktemp \"$dir/run.XXXXXX\")\n"
    "printf '%s\\n' \"$@\" > \"$log\"\n"
    "t=${2##*t=}\n"
    "while [ -e \"$dir/hold\" ] || [ -e \"$dir/hold.$t\" ]; do sleep 0.01; done\n"
    "case \"$2\" in *version.txt*) f=version ;; *) f=info ;; esac\n"
    "cat \"$dir/$f\" 2>/dev/null\n"
    "mv \"$log\" \"$log.done\"\n";

}  // namespace

const char* const kRoot = "/";
const char* const kKilledOpenerReason = "打开程序意外结束";
const char* const kRootEncoded = "%2F";

std::string tricky_folder(const std::string& parent) {
    const std::string dir = parent + "/it's a $(touch PWNED) dir";
    std::filesystem::create_directories(dir);
    return dir;
}

std::string install_stand_in(const std::string& folder, StandIn role) {
    const std::string program =
        folder + (role == StandIn::search_helper ? "/tarvvovad-helper" : "/tarvvovad-desktop-helper");
    write_file(program, role == StandIn::search_helper ? kSearchScript
                        : role == StandIn::opener      ? kOpenerScript
                                                       : kFetcherScript);
    ::chmod(program.c_str(), 0755);
    return program;
}

std::string missing_program(const std::string& folder) { return folder + "/missing/tarvvovad-helper"; }

// A script without the execute bit.
std::string not_a_program(const std::string& folder) {
    const std::string path = folder + "/plain-file";
    write_file(path, "#!/bin/sh\necho __TARV_LIMITED__=0\n");
    return path;
}

FakeHelper::~FakeHelper() {
    app::set_helper_program_path_for_tests(nullptr);
    // A test that failed may leave a sleeping run behind; end it so that
    // the runtime's shutdown does not wait for it.
    const int pid = std::atoi(read_file(dir_ + "/slow.pid").c_str());
    // The pid may belong to another process by now, so only the exact command line is killed. The
    // kernel separates arguments with NUL bytes, hence the explicit length: 6 for "sleep\0" plus 5
    // for "1000\0". The literal is split because \0 followed by 1 would read as one octal escape.
    if (pid > 0 && read_file("/proc/" + std::to_string(pid) + "/cmdline") == std::string("sleep\0"
                                                                                         "1000\0",
                                                                                         11)) {
        ::kill(pid, SIGKILL);
    }
}

bool process_gone(int pid) {
    // Signal 0 sends nothing; it only asks whether the pid can be signalled.
    if (::kill(pid, 0) != 0) return true;
    // Still in the table: running, or a zombie waiting to be reaped.
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // In "12 (a) b) Z 1" the name itself holds a bracket, so the last one counts; the state letter
    // stands two places after it.
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace apptest
