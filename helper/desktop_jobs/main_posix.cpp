// tarvvovad-desktop-helper: the child program the search bar runs to open
// files and web addresses the way the desktop does, and to fetch the update
// information. Separate from tarvvovad-helper, which stays statically linked
// for a quick start; this one links GIO and libcurl.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "helper/desktop_jobs/commands.h"
#include "helper/desktop_jobs/launch_posix.h"

namespace {

// Printed to stderr after wrong arguments and to stdout at the head of the help, so a new job has
// to be added here as well as in main.
constexpr char kUsage[] =
    "usage: tarvvovad-desktop-helper open TEXT | show-in-folder TEXT | open-url URL | fetch URL TIMEOUT_S\n";

constexpr char kHelp[] =
    "\n"
    "  open TEXT          opens a file as a double click in a file manager does.\n"
    "                     TEXT is a path, percent-encoded or plain. Only a file\n"
    "                     of a runnable kind runs: a trusted desktop launcher\n"
    "                     starts its application, a script or program (.sh,\n"
    "                     .appimage, .run) runs in its own folder, the others go\n"
    "                     to the application registered for them. Anything else\n"
    "                     opens with its default application, executable or not,\n"
    "                     and is shown in its folder when it has none. Exit 0\n"
    "                     when it was handed over; else 1, with the reason on the\n"
    "                     last line of standard error.\n"
    "  show-in-folder TEXT\n"
    "                     opens the folder that holds the file in the file\n"
    "                     manager, with the file selected (the desktop's\n"
    "                     org.freedesktop.FileManager1 on the session bus; without\n"
    "                     one, the folder opens in its default application).\n"
    "                     Exit 0 when it was handed over.\n"
    "  open-url URL       hands an http or https address to the web browser.\n"
    "  fetch URL TIMEOUT_S\n"
    "                     prints the text served at URL and a line break, with\n"
    "                     up to 3 attempts of TIMEOUT_S seconds each (10 when\n"
    "                     not above 0). Prints nothing and exits 1 when no\n"
    "                     attempt gave text.\n"
    "\n"
    "Wrong arguments exit with 2.\n";

// The status 2 keeps a wrong call apart from a job that ran and failed, which returns 1.
int usage_error() {
    fputs(kUsage, stderr);
    return 2;
}

int g_reply_fd = STDOUT_FILENO;

// The bar reads the opener's standard output until it closes, so a program
// the opener starts must not inherit it: the jobs that start programs keep
// it for their reason alone and hand their children the standard error
// stream in its place.
void keep_the_reply_from_children() {
    const int reply = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (reply < 0) return;
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        close(reply);
        return;
    }
    g_reply_fd = reply;
}

}  // namespace

namespace tarv_desktop {

void tell_reason(const std::string& reason) {
    std::string line = reason + "\n";
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = write(g_reply_fd, p, left);
        if (n <= 0) return;
        p += n;
        left -= size_t(n);
    }
}

}  // namespace tarv_desktop

int main(int argc, char** argv) {
    tarv_desktop::restore_user_environment();
    if (argc < 2) return usage_error();
    const char* cmd = argv[1];
    if (argc == 2 && (strcmp(cmd, "--help") == 0 || strcmp(cmd, "-h") == 0)) {
        fputs(kUsage, stdout);
        fputs(kHelp, stdout);
        return 0;
    }
    const bool starts_programs =
        strcmp(cmd, "open") == 0 || strcmp(cmd, "show-in-folder") == 0 || strcmp(cmd, "open-url") == 0;
    if (starts_programs && argc == 3) keep_the_reply_from_children();
    if (strcmp(cmd, "open") == 0 && argc == 3) return tarv_desktop::open_file(argv[2]);
    if (strcmp(cmd, "show-in-folder") == 0 && argc == 3) return tarv_desktop::show_in_folder(argv[2]);
    if (strcmp(cmd, "open-url") == 0 && argc == 3) return tarv_desktop::open_url(argv[2]);
    if (strcmp(cmd, "fetch") == 0 && argc == 4) return tarv_desktop::fetch(argv[2], argv[3]);
    return usage_error();
}
