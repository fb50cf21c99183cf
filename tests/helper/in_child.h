// Running a piece of a test in a child process: for what changes the whole
// process (its user, its mounts). Shared by the walk's and the index's tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace tarv_test {

// Runs fn in a child process and returns what it printed: for what changes
// the whole process (its user, its mounts). A child that fails prints
// "skip: " and the reason.
inline std::string in_child(const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return "skip: no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string text = fn();
        size_t done = 0;
        while (done < text.size()) {
            ssize_t w = write(fds[1], text.data() + done, text.size() - done);
            if (w <= 0) _exit(1);
            done += size_t(w);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return text;
}

}  // namespace tarv_test
