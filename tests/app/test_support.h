// Helpers shared by the application tests: owning references, reading
// replies, a temporary folder, and a stand-in helper program whose output
// and behaviour the test controls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/handle.h"
#include "runtime/runtime.h"

namespace apptest {

using tarv::Ref;

inline Ref str(const char* s) { return Ref(value_string(s)); }
inline Ref str(const std::string& s) { return Ref(value_string_n(s.data(), s.size())); }

// The display text of v.
std::string text_of(Value* v);
// d[key] (null when absent).
Ref member(Value* d, const char* key);
bool has_member(Value* d, const char* key);
int64_t int_member(Value* d, const char* key);
bool bool_member(Value* d, const char* key);
std::string text_member(Value* d, const char* key);

// Calls a handler with one text argument; its reply's text.
std::string call(Value* (*fn)(Value*), const std::string& arg);
// The same for a function that answers with a text (checked).
std::string call_text(Value* (*fn)(Value*), const std::string& arg);

// Compares a reply with the expected JSON object member by member (member
// order carries no meaning; other members in the reply fail it too).
void expect_reply(const std::string& actual, const std::string& expected);
// For a reply that names an open job (openFile, runSelected): the job's id
// (a positive int, or the test fails), the other members as expect_reply
// checks them.
int64_t expect_queued_job(const std::string& actual, const std::string& expected);

// A list Value of the given texts.
Ref text_list(const std::vector<std::string>& items);
std::vector<std::string> texts_of(Value* list);

// The beginning of an absolute path on this platform ("/" on Linux, "C:/"
// on Windows), plain and percent-encoded as the page sends its paths.
extern const char* const kRoot;
// Why an opening failed when its opener was killed, as the bar says it: a
// signal ended it on Linux; on Windows a killed process has an exit code.
extern const char* const kKilledOpenerReason;
extern const char* const kRootEncoded;

// A fresh folder under the temporary folder; removed on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& hint = "t");
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& contents);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
void remove_file(const std::string& path);

// The stand-in programs of the tests, each in a folder whose name holds
// what a command interpreter could stumble over (quotes, $(...) on Linux;
// %, &, ( ), ^ and ! on Windows): a shell script on Linux, a copy of
// tarv_stand_in.exe on Windows (stand_in_win32.cpp), doing what the
// script does (test_support_posix.cpp, test_support_win32.cpp).
enum class StandIn { search_helper, opener, fetcher };
// A fresh such folder under parent; returns its path.
std::string tricky_folder(const std::string& parent);
// Installs the stand-in in folder; returns its path.
std::string install_stand_in(const std::string& folder, StandIn role);
// A program path that does not exist, and an existing file that is no
// program, in folder.
std::string missing_program(const std::string& folder);
std::string not_a_program(const std::string& folder);

// The search helper's stand-in, installed as the program's helper. Every
// run counts itself in "count", writes its arguments (one per line) to
// "args", prints the file "output" and then ends as set_ending says. For
// the query bytes of "slow" it writes its pid to "slow.pid" and then sleeps
// for a long time instead.
class FakeHelper {
public:
    FakeHelper();
    ~FakeHelper();
    void set_output(const std::string& output);
    // After its output: "kill" ends it from outside (SIGKILL; on Windows
    // TerminateProcess), a number exits with that status ("" restores 0).
    void set_ending(const std::string& ending);
    int runs() const;
    std::vector<std::string> last_args() const;
    // The pid of the sleeping "slow" run, waiting for it to appear (0 if it
    // never did).
    int wait_slow_pid() const;
    void forget_slow_pid() const;
    const std::string& dir() const { return dir_; }
    const std::string& program() const { return program_; }

private:
    TempDir root_;
    std::string dir_;
    std::string program_;
};

// One run of the opener's stand-in.
struct OpenerRun {
    std::vector<std::string> args;
    int64_t start_ms = 0;
    int64_t end_ms = 0;
};

// The opener's stand-in, installed as the desktop helper. Each run records
// its arguments and its start and end times (ms of a clock that only
// moves forward) in a log of its own, waits while the file "hold" exists,
// prints what say() gave it (the reason an opener gives) and ends as
// set_ending says.
class FakeDesktopHelper {
public:
    FakeDesktopHelper();
    ~FakeDesktopHelper();
    void hold();
    void release();
    void set_ending(const std::string& ending);
    void say(const std::string& output);
    size_t started() const;
    // Finished runs, in the order they started.
    std::vector<OpenerRun> finished() const;
    std::vector<OpenerRun> wait_for(size_t n) const;
    bool pwned() const;
    const std::string& dir() const { return dir_; }

private:
    TempDir root_;
    std::string dir_;
};

// The fetcher's stand-in, installed as the desktop helper. Each run writes
// its arguments, one per line, to a log of its own; it waits while the
// file "hold" or "hold.STAMP" exists (STAMP: the t parameter of its
// address), then prints the file "version" for a version.txt address and
// the file "info" for any other (nothing when the file is missing: a server
// that is down).
class FakeFetcher {
public:
    FakeFetcher();
    ~FakeFetcher();
    void set(const char* file, const std::string& contents);
    void hold(const std::string& stamp = "");
    void release(const std::string& stamp = "");
    // The arguments of every run that has started (finished_only: ended).
    std::vector<std::vector<std::string>> runs(bool finished_only) const;
    bool started_with_stamp(int64_t stamp) const;
    bool pwned() const;

private:
    TempDir root_;
    std::string dir_;
};

// Whether process pid has ended (on Linux a zombie nobody reaped yet is not
// counted as running either).
bool process_gone(int pid);
// Waits up to a generous bound for cond; returns its last value. Only for
// liveness: no test asserts how long anything took.
template <class F>
bool eventually(F cond, int max_ms = 60000);

void sleep_a_little();

template <class F>
bool eventually(F cond, int max_ms) {
    for (int waited = 0; waited < max_ms; waited += 10) {
        if (cond()) return true;
        sleep_a_little();
    }
    return cond();
}

// Resets the cache and task globals to their start-up values.
void reset_search_state();

}  // namespace apptest
