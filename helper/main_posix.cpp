// tarvvovad-helper: the child program the search bar runs for jobs that
// need the operating system (walking the disk for a search).
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "helper/index_serve.h"
#include "helper/search.h"

namespace {

// Printed to stdout with exit 0 when help is asked for, and to stderr with exit 2 after wrong
// arguments.
constexpr char kUsage[] =
    "usage: tarvvovad-helper search SCOPE BYTES TIMEOUT_MS MAX_RESULTS [SOURCE]\n"
    "       tarvvovad-helper index-serve\n"
    "\n"
    "  search       Finds the regular files, and links to them, whose name\n"
    "               holds the query, letter case and accents ignored, on the\n"
    "               desktop folders (SCOPE other than \"system\": always\n"
    "               walked) or the local disks under / (SCOPE \"system\").\n"
    "               The system scope is answered by the running index-serve\n"
    "               when it is ready; when none runs, by its snapshot brought\n"
    "               up to date; else by a walk. SOURCE \"walk\" always walks;\n"
    "               \"auto\" is the default. BYTES is the query's UTF-8 bytes\n"
    "               as decimal numbers joined by commas. Prints one\n"
    "               percent-encoded full path per line, then\n"
    "               __TARV_UNREADABLE__=N when N folders could not be read,\n"
    "               then __TARV_SOURCE__=index|snapshot|walk, then\n"
    "               __TARV_LIMITED__=1 when TIMEOUT_MS or MAX_RESULTS cut the\n"
    "               answer short, else __TARV_LIMITED__=0. A blank query\n"
    "               prints nothing.\n"
    "  index-serve  Keeps the index of the system scope (snapshot in\n"
    "               $XDG_CACHE_HOME/tarvvovad) and answers on the socket\n"
    "               $XDG_RUNTIME_DIR/tarvvovad/index.sock until SIGTERM or\n"
    "               SIGINT or the end of the program that started it; saves\n"
    "               the snapshot then. Exits 0 at once when another one\n"
    "               answers already.\n"
    "\n"
    "environment:\n"
    "  HOME, XDG_CONFIG_HOME   the current user's desktop folder\n"
    "  XDG_CACHE_HOME          the folder of the index's snapshot (~/.cache)\n"
    "  XDG_RUNTIME_DIR         the folder of the index's socket (none: no socket)\n"
    "  TARVVOVAD_USERS_ROOT    the folder of the users' home folders (/home)\n"
    "  TARVVOVAD_INDEX=off     no index: no snapshot read or written, always walk\n"
    "  TARVVOVAD_SYSTEM_ROOT   for tests only: the system scope's root (/)\n"
    "  TARVVOVAD_HELPER_THREADS  how many threads walk at once (default: one per\n"
    "                            processor, at most 8)\n"
    "  TARVVOVAD_INDEX_CHECK_THREADS  how many threads look at one answer's\n"
    "                            files on the disk before they are printed\n";

// A search nobody waits for any more must not go on walking the disk: end
// with the program that asked for it, even when that program crashed.
void end_with_parent() {
    // Read before the prctl so that the two ids can be compared afterwards. The kernel signals
    // only a death that comes after the request; if parent 500 ends in between, this process gets
    // a new parent, getppid no longer gives 500, and it leaves by itself.
    const pid_t parent = getppid();
    // A forked child does not inherit this setting, so the process that save_in_background forks
    // to write the snapshot can outlive the program that asked for the search.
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
    // Further arguments after a help word are ignored.
    if (strcmp(cmd, "--help") == 0 || strcmp(cmd, "-h") == 0 || strcmp(cmd, "help") == 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (strcmp(cmd, "search") == 0) {
        // argc counts the program and the subcommand too: four arguments make 6, and SOURCE makes
        // 7. For "search system 97" argc is 4 and the message says it got 2.
        if (argc != 6 && argc != 7) {
            fprintf(stderr, "tarvvovad-helper: search takes 4 or 5 arguments, got %d\n\n%s", argc - 2, kUsage);
            return 2;
        }
        // Has to come before the search starts, so that no part of the walk runs without it.
        // index-serve does not call it: SIGKILL cannot be caught and would end the process before
        // it saved its snapshot.
        end_with_parent();
        // A missing SOURCE is passed as a null pointer, not as the word "auto".
        int rc = tarv_helper::run_search(argv[2], argv[3], argv[4], argv[5], argc == 7 ? argv[6] : nullptr,
                                         tarv_scope::process_search_environment(), STDOUT_FILENO);
        // The usage goes to stderr, since stdout is where the caller reads result lines.
        if (rc == 2) fputs(kUsage, stderr);
        return rc;
    }
    if (strcmp(cmd, "index-serve") == 0) {
        if (argc != 2) {
            fprintf(stderr, "tarvvovad-helper: index-serve takes no arguments\n\n%s", kUsage);
            return 2;
        }
        return tarv_helper::run_index_serve();
    }
    // cmd is an argument of %s and never the format, so a percent sign typed by the user is
    // printed as it is.
    fprintf(stderr, "tarvvovad-helper: unknown subcommand '%s'\n\n%s", cmd, kUsage);
    return 2;
}
