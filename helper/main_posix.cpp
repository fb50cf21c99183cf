// tarvvovad-helper: the child program the search bar runs for jobs that
// need the operating system (walking the disk for a search).
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "helper/search.h"

namespace {

constexpr char kUsage[] =
    "usage: tarvvovad-helper search SCOPE BYTES TIMEOUT_MS MAX_RESULTS\n"
    "\n"
    "  Walks the desktop folders (SCOPE other than \"system\") or the local\n"
    "  disks under / (SCOPE \"system\") for regular files, and links to them,\n"
    "  whose name holds the query, letter case ignored. BYTES is the query's\n"
    "  UTF-8 bytes as decimal numbers joined by commas. Prints one\n"
    "  percent-encoded full path per line, then __TARV_UNREADABLE__=N when N\n"
    "  folders could not be read, then __TARV_LIMITED__=1 when TIMEOUT_MS or\n"
    "  MAX_RESULTS cut the walk short, else __TARV_LIMITED__=0. A blank query\n"
    "  prints nothing.\n"
    "\n"
    "environment:\n"
    "  HOME, XDG_CONFIG_HOME   the current user's desktop folder\n"
    "  TARVVOVAD_USERS_ROOT    the folder of the users' home folders (/home)\n"
    "  TARVVOVAD_HELPER_THREADS  how many threads walk at once (default: one per\n"
    "                            processor, at most 8)\n";

// A search nobody waits for any more must not go on walking the disk: end
// with the program that asked for it, even when that program crashed.
void end_with_parent() {
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);  // it died before we asked
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs(kUsage, stderr);
        return 2;
    }
    const char* cmd = argv[1];
    if (strcmp(cmd, "--help") == 0 || strcmp(cmd, "-h") == 0 || strcmp(cmd, "help") == 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (strcmp(cmd, "search") == 0) {
        if (argc != 6) {
            fprintf(stderr, "tarvvovad-helper: search takes 4 arguments, got %d\n\n%s", argc - 2, kUsage);
            return 2;
        }
        end_with_parent();
        int rc = tarv_helper::run_search(argv[2], argv[3], argv[4], argv[5], tarv_scope::process_search_environment(),
                                         STDOUT_FILENO);
        if (rc == 2) fputs(kUsage, stderr);
        return rc;
    }
    fprintf(stderr, "tarvvovad-helper: unknown subcommand '%s'\n\n%s", cmd, kUsage);
    return 2;
}
