// The "search" subcommand: rebuilds the query, finds the roots of the scope,
// walks them and prints one percent-encoded full path per match followed by
// the marker line "__TARV_LIMITED__=0" or "__TARV_LIMITED__=1".
#pragma once

#include <string>

namespace tarv_helper {

struct SearchEnvironment {
    const char* home = nullptr;             // $HOME
    const char* xdg_config_home = nullptr;  // $XDG_CONFIG_HOME
    const char* users_root = nullptr;       // $TARVVOVAD_USERS_ROOT, else /home
    const char* mountinfo_path = "/proc/self/mountinfo";
};

// Arguments as given on the command line. Returns the exit code: 0 after a
// search (also for a blank query, which prints nothing), 2 when an argument
// is malformed (a message goes to standard error, nothing to out_fd).
int run_search(const char* scope, const char* bytes, const char* timeout_ms, const char* max_results,
               const SearchEnvironment& env, int out_fd);

}  // namespace tarv_helper
