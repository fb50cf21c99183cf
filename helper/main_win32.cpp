// tarvvovad-helper.exe: the child program the search bar runs on Windows for
// every job of a child: walking the desktops or the system
// drive for a search, opening a file or a web address, fetching the update
// information. Arguments arrive as UTF-16 and are handled as UTF-8.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/desktop_jobs/commands.h"
#include "helper/index_serve.h"
#include "helper/search.h"
#include "text/utf16_win32.h"

namespace {

// Holds percent signs, as in %LOCALAPPDATA%, so it must be written with fputs or passed to %s;
// used as a format itself, it would have them read as conversions.
constexpr char kUsage[] =
    "usage: tarvvovad-helper search SCOPE BYTES TIMEOUT_MS MAX_RESULTS [SOURCE]\n"
    "       tarvvovad-helper index-serve\n"
    "       tarvvovad-helper open TEXT | show-in-folder TEXT | open-url URL\n"
    "       tarvvovad-helper fetch URL TIMEOUT_S\n"
    "\n"
    "  search   Walks the desktop folders (SCOPE other than \"system\") or the\n"
    "           system drive C:/ (SCOPE \"system\") for files whose name holds\n"
    "           the query, letter case ignored; links and other reparse points\n"
    "           are neither followed nor reported. BYTES is the query's UTF-8\n"
    "           bytes as decimal numbers joined by commas. Prints one\n"
    "           percent-encoded full path per line, then __TARV_UNREADABLE__=N\n"
    "           when N folders could not be read, then __TARV_SOURCE__=index,\n"
    "           snapshot or walk (where the answer came from), then\n"
    "           __TARV_LIMITED__=1 when TIMEOUT_MS or MAX_RESULTS cut the\n"
    "           search short, else __TARV_LIMITED__=0. A blank query prints\n"
    "           nothing. SOURCE is auto (the default) or walk. With auto the\n"
    "           system scope is answered by the running index process when\n"
    "           it is ready, else, when none runs, by the saved index brought\n"
    "           up to date by folder times, else by the walk.\n"
    "  index-serve\n"
    "           The index process: keeps an index of the system scope fresh,\n"
    "           saved in %LOCALAPPDATA%\\tarvvovad\\index, and answers on the\n"
    "           named pipe \\\\.\\pipe\\tarvvovad-index-<user SID>, for this\n"
    "           user alone. Ends, saving the index, when the program that\n"
    "           started it ends or on a console's Ctrl+C or close; exits 0 at\n"
    "           once when another index process runs or TARVVOVAD_INDEX=off.\n"
    "  open     Opens a file as a double click in Explorer does. TEXT is a\n"
    "           path, percent-encoded or plain. Only a file of a runnable kind\n"
    "           runs (programs, shortcuts, scripts); a .reg file opens for\n"
    "           reading (its edit verb) or is shown in its folder, and a file\n"
    "           without an associated program is shown in its folder. Exit 0\n"
    "           when it was handed over; else 1, with the reason on the last\n"
    "           line of standard error.\n"
    "  show-in-folder\n"
    "           Opens the folder that holds the file TEXT in Explorer, with the\n"
    "           file selected. Exit 1 for a path that does not exist.\n"
    "  open-url Hands an http or https address to the web browser.\n"
    "  fetch    Prints the text served at URL and a line break, with up to 3\n"
    "           attempts of TIMEOUT_S seconds each (10 when not above 0).\n"
    "           Prints nothing and exits 1 when no attempt gave text.\n"
    "\n"
    "Wrong arguments exit with 2.\n"
    "\n"
    "environment:\n"
    "  TARVVOVAD_USERS_ROOT    the folder of the users' profile folders (C:/Users)\n"
    "  TARVVOVAD_INDEX=off     no index: every search walks, nothing is saved\n"
    "  TARVVOVAD_SYSTEM_ROOT   for tests only: the system scope's root (C:/)\n"
    "  TARVVOVAD_INDEX_CHANNEL for tests only: a suffix of the pipe's name\n"
    "  TARVVOVAD_HELPER_THREADS  how many threads walk at once (default: one per\n"
    "                            processor, at most 8)\n";

// Returns 2, the exit code for wrong arguments, so that main can return the call directly. The
// message is written as it is, without conversions; a caller that needs them prints its own line
// with fprintf first and passes an empty message, which leaves just the usage to add.
int usage_error(const char* message) {
    fputs(message, stderr);
    fputs(kUsage, stderr);
    return 2;
}

}  // namespace

namespace tarv_desktop {

// The shell starts programs without handing them our standard output, so
// the reason can go there directly.
void tell_reason(const std::string& reason) {
    fputs((reason + "\n").c_str(), stdout);
    fflush(stdout);
}

}  // namespace tarv_desktop

// Takes no argv, because the narrow one is in the process's code page and can lose characters of a
// file name. The wide command line is split again instead and turned into UTF-8.
int main() {
    int argc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!wargv) return 2;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(wide_to_utf8(wargv[i]));
    // The array and its strings are one block, freed by this one call. That is why the loop copies
    // each argument into args first; wargv must not be used from here on.
    LocalFree(wargv);
    // Output lines end with a line feed alone, as on every platform.
    _setmode(_fileno(stdout), _O_BINARY);

    // Must stay ahead of args[1]: args holds argc strings, so with argc 1 there is only args[0].
    if (argc < 2) return usage_error("");
    const std::string& cmd = args[1];
    // A help word counts only when it stands alone; "help search" has argc 3 and ends at the last
    // error with exit 2.
    if (argc == 2 && (cmd == "--help" || cmd == "-h" || cmd == "help")) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (cmd == "search") {
        // Six is the program, the subcommand and four arguments; SOURCE makes it seven. With argc
        // 5 the message below reports 3.
        if (argc != 6 && argc != 7) {
            fprintf(stderr, "tarvvovad-helper: search takes 4 or 5 arguments, got %d\n\n", argc - 2);
            return usage_error("");
        }
        // The pointers lead into args, which lives until main returns, so they hold for the whole
        // search. The descriptor is the one switched to binary above, so result lines written to
        // it keep their single line feed.
        const int rc = tarv_helper::run_search(args[2].c_str(), args[3].c_str(), args[4].c_str(), args[5].c_str(),
                                               argc == 7 ? args[6].c_str() : nullptr,
                                               tarv_scope::process_search_environment(), _fileno(stdout));
        if (rc == 2) fputs(kUsage, stderr);
        return rc;
    }
    // From here on a subcommand is taken only with its exact argc, and a wrong count falls through
    // to the error at the end. A path with a space must therefore be quoted: open C:/My File.txt
    // arrives as two arguments, argc is 4, and nothing is opened.
    if (cmd == "index-serve" && argc == 2) return tarv_helper::run_index_serve();
    if (cmd == "open" && argc == 3) return tarv_desktop::open_file(args[2].c_str());
    if (cmd == "show-in-folder" && argc == 3) return tarv_desktop::show_in_folder(args[2].c_str());
    if (cmd == "open-url" && argc == 3) return tarv_desktop::open_url(args[2].c_str());
    // The timeout is handed on as text, not checked here; the usage gives 10 seconds for one that
    // is not above 0.
    if (cmd == "fetch" && argc == 4) return tarv_desktop::fetch(args[2].c_str(), args[3].c_str());
    // Reached by an unknown word and by a known one with the wrong number of arguments alike,
    // hence the wording that covers both.
    fprintf(stderr, "tarvvovad-helper: unknown subcommand or wrong arguments: '%s'\n\n", cmd.c_str());
    return usage_error("");
}
