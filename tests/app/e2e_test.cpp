// End to end through the real helper program: the command-line search on a
// users' root built here, and a superseded system search whose helper is
// ended; the help in the locale's language and the login entry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <gio/gdesktopappinfo.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/program/globals.h"
#include "app/search/search_command.h"
#include "app/search/search_task.h"
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using apptest::Ref;
using apptest::str;
using apptest::text_of;

struct RunResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs the program with args, in cwd, with the environment changed by env
// (an empty value removes the variable). The command line speaks the
// locale's language: unless env names a locale variable, it runs under
// zh_CN.UTF-8.
// Where the program's standard output goes besides the test's pipe.
struct Stdout {
    std::string file;          // a file to open for writing instead, when not empty
    bool closed_pipe = false;  // a pipe whose reading end is already closed
};

// As another user (no groups) when uid is not -1.
RunResult run_program(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                      const std::string& cwd, const std::string& program = TARV_PROGRAM, const Stdout& stdout_to = {},
                      int uid = -1) {
    if (!env.count("LC_ALL") && !env.count("LC_MESSAGES") && !env.count("LANG")) {
        env.insert({{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "zh_CN.UTF-8"}});
    }
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (env.count(name) == 0) env_strings.push_back(entry);
    }
    for (const auto& [name, value] : env) {
        if (!value.empty()) env_strings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings = args;
    argv_strings.insert(argv_strings.begin(), program);
    std::vector<char*> argv;
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int out_pipe[2], err_pipe[2], dead_pipe[2] = {-1, -1};
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return {};
    if (stdout_to.closed_pipe) {
        if (pipe2(dead_pipe, O_CLOEXEC) != 0) return {};
        close(dead_pipe[0]);
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        if (!stdout_to.file.empty()) {
            int fd = open(stdout_to.file.c_str(), O_WRONLY);
            if (fd < 0) _exit(125);
            dup2(fd, 1);
        } else if (stdout_to.closed_pipe) {
            dup2(dead_pipe[1], 1);
        }
        dup2(err_pipe[1], 2);
        if (uid != -1 && (setgroups(0, nullptr) != 0 || setgid(gid_t(uid)) != 0 || setuid(uid_t(uid)) != 0)) _exit(124);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (dead_pipe[1] >= 0) close(dead_pipe[1]);
    RunResult r;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return r;
}

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    apptest::write_file(p.string(), "x");
}

// Splits the printed paths. A name may hold a line break, so each expected
// path is looked up whole: the output must be exactly the expected paths,
// one per line, in some order.
bool same_paths(const std::string& out, std::vector<std::string> expected, std::string* why) {
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return a.size() > b.size();  // longest first, so no path eats a shorter one
    });
    std::string rest = "\n" + out;
    for (const std::string& p : expected) {
        const std::string needle = "\n" + p + "\n";
        size_t at = rest.find(needle);
        if (at == std::string::npos) {
            *why = "missing: " + p;
            return false;
        }
        rest.erase(at + 1, p.size() + 1);
    }
    if (rest != "\n") {
        *why = "unexpected: " + rest;
        return false;
    }
    return true;
}

class CommandLineSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new apptest::TempDir("e2e");
        const fs::path root = root_->path();
        const fs::path alice = root / "users" / "alice" / "Desktop";
        const fs::path bob = root / "users" / "bob" / "Desktop";
        const fs::path carol = root / "users" / "carol";
        const fs::path home_desktop = root / "home" / "Desktop";
        files_ = {
            alice / "report final.txt",
            alice / "it's here.txt",
            alice / "$(touch PWNED).txt",
            alice / "new\nline.txt",
            alice / "中文报告.txt",
            alice / "A.txt",
            alice / "a.txt",
            alice / "notes.md",
            bob / "sub" / "deeper" / "Bob \"quoted\" a.TXT",
            bob / "back\\slash;|&.txt",
            carol / "Schreibtisch" / "carol a.md",
            home_desktop / "home a.txt",
        };
        for (const fs::path& f : files_) touch(f);
        for (int i = 0; i < 450; ++i) touch(bob / "many" / ("many-" + std::to_string(i) + ".log"));
        // carol keeps her desktop elsewhere.
        fs::create_directories(carol / ".config");
        apptest::write_file((carol / ".config" / "user-dirs.dirs").string(),
                            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
        // A link to a file is a file to the user; links to folders are not
        // followed, broken links not reported.
        fs::create_symlink(alice / "a.txt", alice / "link to a.txt");
        files_.push_back(alice / "link to a.txt");
        fs::create_directory_symlink(bob, alice / "linked folder a.txt");
        fs::create_symlink(alice / "gone.txt", alice / "broken link a.txt");
        // Other users' user-dirs.dirs that lead out of their home folder:
        // their Desktop folder counts instead (dave), or nothing (mal).
        fs::create_directories(root / "users" / "dave" / ".config");
        apptest::write_file((root / "users" / "dave" / ".config" / "user-dirs.dirs").string(),
                            "XDG_DESKTOP_DIR=\"/\"\n");
        files_.push_back(root / "users" / "dave" / "Desktop" / "dave a.txt");
        touch(files_.back());
        fs::create_directories(root / "users" / "mal" / ".config");
        apptest::write_file((root / "users" / "mal" / ".config" / "user-dirs.dirs").string(),
                            "XDG_DESKTOP_DIR=\"$HOME/../..\"\n");
        // Outside every desktop.
        touch(root / "users" / "alice" / "Documents" / "hidden a.txt");
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }

    RunResult search(const std::vector<std::string>& args) {
        const std::string root = root_->path();
        return run_program(
            args, {{"HOME", root + "/home"}, {"XDG_CONFIG_HOME", ""}, {"TARVVOVAD_USERS_ROOT", root + "/users"}}, root);
    }

    // The created files whose name holds query, ASCII letter case ignored.
    std::vector<std::string> matching(const std::string& query) {
        auto lower = [](std::string s) {
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        std::vector<std::string> out;
        for (const fs::path& f : files_) {
            if (lower(f.filename().string()).find(lower(query)) != std::string::npos) out.push_back(f.string());
        }
        return out;
    }

    static apptest::TempDir* root_;
    static std::vector<fs::path> files_;
};

apptest::TempDir* CommandLineSearch::root_ = nullptr;
std::vector<fs::path> CommandLineSearch::files_;

TEST_F(CommandLineSearch, PrintsDecodedPaths) {
    struct Case {
        std::string query;
        size_t count;
    } cases[] = {
        {".txt", 12},      {"A.TXT", 6}, {"中文", 1},     {"$(touch", 1}, {"it's", 1},
        {"\"quoted\"", 1}, {"w\nl", 1},  {"slash;|&", 1}, {"carol a", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        RunResult r = search({"--search", c.query});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> expected = matching(c.query);
        EXPECT_EQ(expected.size(), c.count);
        std::string why;
        EXPECT_TRUE(same_paths(r.out, expected, &why)) << why << "\n" << r.out;
        EXPECT_NE(
            r.err.find("桌面共找到 " + std::to_string(c.count) + " 个，当前展示 " + std::to_string(c.count) + " 个。"),
            std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(apptest::file_exists(root_->path() + "/PWNED"));
}

TEST_F(CommandLineSearch, CaseSensitiveNamesAreBothFound) {
    RunResult r = search({"--search", "a.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string alice = root_->path() + "/users/alice/Desktop/";
    EXPECT_NE(r.out.find(alice + "A.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(alice + "a.txt\n"), std::string::npos) << r.out;
}

TEST_F(CommandLineSearch, AllPagesArePrinted) {
    RunResult r = search({"--search", "MANY-", "--scope", "desktop"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected;
    for (int i = 0; i < 450; ++i) {
        expected.push_back(root_->path() + "/users/bob/Desktop/many/many-" + std::to_string(i) + ".log");
    }
    std::string why;
    EXPECT_TRUE(same_paths(r.out, expected, &why)) << why;
    EXPECT_NE(r.err.find("桌面共找到 450 个，当前展示 450 个。"), std::string::npos) << r.err;
}

TEST_F(CommandLineSearch, NoMatchIsNotAnError) {
    RunResult r = search({"--search", "zz-no-such-name-zz"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("桌面没有找到匹配文件。"), std::string::npos) << r.err;
}

TEST_F(CommandLineSearch, HelpAndUsageErrors) {
    RunResult help = search({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--search"), std::string::npos);
    EXPECT_NE(help.out.find("--scope desktop"), std::string::npos);

#if TARV_HAVE_GUI
    EXPECT_NE(help.out.find("--automation"), std::string::npos) << help.out;
#endif

#if TARV_HAVE_GUI
    // Without arguments the program opens its window; with no windowing
    // system to reach it says so, points at the command-line search and
    // fails.
    RunResult bare = run_program({},
                                 {{"HOME", root_->path() + "/home"},
                                  {"DISPLAY", ""},
                                  {"WAYLAND_DISPLAY", ""},
                                  {"LC_ALL", ""},
                                  {"LC_MESSAGES", ""},
                                  {"LANG", "zh_CN.UTF-8"}},
                                 root_->path());
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.out, "");
    EXPECT_NE(bare.err.find("--search"), std::string::npos) << bare.err;
    EXPECT_NE(bare.err.find("无法打开搜索窗口"), std::string::npos) << bare.err;
    // The same in an English session.
    RunResult english = run_program({},
                                    {{"HOME", root_->path() + "/home"},
                                     {"DISPLAY", ""},
                                     {"WAYLAND_DISPLAY", ""},
                                     {"LC_ALL", ""},
                                     {"LC_MESSAGES", ""},
                                     {"LANG", "en_US.UTF-8"}},
                                    root_->path());
    EXPECT_EQ(english.status, 1);
    EXPECT_NE(english.err.find("Cannot open the search window"), std::string::npos) << english.err;
#else
    // A build without the window: the help, with a line about the window.
    RunResult bare = search({});
    EXPECT_EQ(bare.status, 0);
    EXPECT_NE(bare.out.find("--search"), std::string::npos);
    EXPECT_NE(bare.out.find("窗口"), std::string::npos) << bare.out;
#endif

    const std::vector<std::vector<std::string>> bad = {
        {"--search"}, {"--scope", "system"}, {"--search", "a", "--scope", "c:"}, {"--search", "   "}, {"--frobnicate"},
    };
    for (const auto& args : bad) {
        RunResult r = search(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("用法"), std::string::npos) << r.err;
    }
}

// --help speaks the locale's language: the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty decides; Chinese for zh*, English else.
TEST_F(CommandLineSearch, HelpSpeaksTheLocalesLanguage) {
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        bool chinese;
    } cases[] = {
        {"", "", "zh_CN.UTF-8", true},
        {"", "", "en_US.UTF-8", false},
        {"", "", "", false},
        {"C", "", "zh_CN.UTF-8", false},
        {"", "zh_TW.UTF-8", "en_US.UTF-8", true},
        {"", "de_DE.UTF-8", "zh_CN.UTF-8", false},
        {"zh_CN.UTF-8", "en_US.UTF-8", "", true},
    };
    const std::string root = root_->path();
    const std::vector<std::vector<std::string>> invocations = {{"--help"}, {"-h"}, {"--search", "x", "--help"}};
    for (const Case& c : cases) {
        for (const auto& args : invocations) {
            SCOPED_TRACE(std::string(c.lc_all) + " / " + c.lc_messages + " / " + c.lang + " / " + args.back() +
                         (args.size() > 1 ? " after --search" : ""));
            RunResult r = run_program(args,
                                      {{"HOME", root + "/home"},
                                       {"TARVVOVAD_USERS_ROOT", root + "/users"},
                                       {"LC_ALL", c.lc_all},
                                       {"LC_MESSAGES", c.lc_messages},
                                       {"LANG", c.lang}},
                                      root);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out.find("用法：") != std::string::npos, c.chinese) << r.out;
            EXPECT_EQ(r.out.find("Usage:") != std::string::npos, !c.chinese) << r.out;
            EXPECT_NE(r.out.find("--print0"), std::string::npos) << r.out;
#if TARV_HAVE_GUI
            // The window's modes in the same language, --help alone.
            if (args.size() == 1) {
                EXPECT_NE(r.out.find(c.chinese ? "窗口模式" : "Window modes:"), std::string::npos) << r.out;
            }
#endif
        }
    }
}

TEST_F(CommandLineSearch, DesktopsOutsideTheirHomeAreNotWalked) {
    // "hidden a.txt" lies in alice's Documents: walking "/" or the users'
    // root as a desktop would find it.
    RunResult r = search({"--search", "hidden a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    RunResult dave = search({"--search", "dave a"});
    EXPECT_EQ(dave.out, root_->path() + "/users/dave/Desktop/dave a.txt\n");
}

TEST_F(CommandLineSearch, Print0EndsEachPathWithNul) {
    for (const char* flag : {"-0", "--print0"}) {
        RunResult r = search({flag, "--search", "w\nl"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, root_->path() + "/users/alice/Desktop/new\nline.txt" + std::string(1, '\0')) << flag;
    }
    RunResult help = search({"--help"});
    EXPECT_NE(help.out.find("--print0"), std::string::npos);
}

TEST_F(CommandLineSearch, OutputThatCannotBeWrittenIsAnError) {
    const std::string root = root_->path();
    struct Case {
        const char* lang;
        const char* words;
    } cases[] = {
        {"zh_CN.UTF-8", "tarvvovad: 无法写出搜索结果："},
        {"en_US.UTF-8", "tarvvovad: cannot write the results: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        const std::map<std::string, std::string> env = {
            {"HOME", root + "/home"}, {"XDG_CONFIG_HOME", ""}, {"TARVVOVAD_USERS_ROOT", root + "/users"},
            {"LC_ALL", ""},           {"LC_MESSAGES", ""},     {"LANG", c.lang}};
        RunResult r = run_program({"--search", ".txt"}, env, root, TARV_PROGRAM, {"/dev/full", false});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, std::string(c.words) + "No space left on device\n");
    }
}

// A reader that stops reading (a pipe whose reader has gone, or `| head -1`)
// is no error: the program ends quietly, with the status of one ended by
// SIGPIPE, as find does.
// --index-status with no program running and no saved index, or with the
// index turned off: "none", exit 0; a damaged saved index is no index.
TEST(IndexStatus, NoneWithoutAnIndex) {
    apptest::TempDir dir("index-status");
    const std::string cache = dir.path() + "/cache";
    fs::create_directories(cache + "/tarvvovad");
    fs::permissions(cache + "/tarvvovad", fs::perms::owner_all, fs::perm_options::replace);
    const std::map<std::string, std::string> env = {{"HOME", dir.path()},
                                                    {"XDG_CACHE_HOME", cache},
                                                    {"XDG_RUNTIME_DIR", dir.path() + "/run"},
                                                    {"TARVVOVAD_INDEX", ""}};
    RunResult none = run_program({"--index-status"}, env, dir.path());
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "none\n");
    {
        std::FILE* f = std::fopen((cache + "/tarvvovad/index").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("TARVIDX\nnot an index", f);
        std::fclose(f);
        fs::permissions(cache + "/tarvvovad/index", fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
    }
    RunResult damaged = run_program({"--index-status"}, env, dir.path());
    EXPECT_EQ(damaged.status, 0) << damaged.err;
    EXPECT_EQ(damaged.out, "none\n");
    std::map<std::string, std::string> off = env;
    off["TARVVOVAD_INDEX"] = "off";
    RunResult turned_off = run_program({"--index-status"}, off, dir.path());
    EXPECT_EQ(turned_off.status, 0) << turned_off.err;
    EXPECT_EQ(turned_off.out, "none\n");
}

TEST(ReaderGone, TheSearchEndsQuietlyWith141) {
    apptest::TempDir dir("pipe");
    // More than a pipe holds, so that the program is still writing when the
    // reader goes.
    const fs::path desktop = fs::path(dir.path()) / "users" / "zed" / "Desktop";
    const std::string padding(200, 'p');
    for (int i = 0; i < 1000; ++i) touch(desktop / ("piped " + padding + " " + std::to_string(i) + ".txt"));
    const std::map<std::string, std::string> env = {
        {"HOME", dir.path()}, {"XDG_CONFIG_HOME", ""}, {"TARVVOVAD_USERS_ROOT", dir.path() + "/users"}};

    RunResult closed = run_program({"--search", "piped"}, env, dir.path(), TARV_PROGRAM, {"", true});
    EXPECT_EQ(closed.status, 141) << closed.err;
    EXPECT_EQ(closed.err, "");

    for (const char* lang : {"zh_CN.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(lang);
        std::map<std::string, std::string> head_env = env;
        head_env.insert({{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", lang}});
        RunResult r =
            run_program({"-c", "\"$0\" --search piped | head -1; echo \"status ${PIPESTATUS[0]}\"", TARV_PROGRAM},
                        head_env, dir.path(), "/bin/bash");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.substr(0, desktop.string().size() + 7), desktop.string() + "/piped ") << r.out;
        EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "status 141\n");
        EXPECT_EQ(r.err, "");
    }
}

// The command line's own texts (usage errors, the summary, the version, the
// replies of --autostart and --quit) follow the locale rule of --help; the
// English ones hold no Chinese at all.
TEST_F(CommandLineSearch, TextsFollowTheLocale) {
    const std::string root = root_->path();
    const std::string version = std::string("tarvvovad ") + TARV_VERSION;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string chinese, english;  // what standard error (or, for --version, output) begins with
    } cases[] =
    { {{"--frobnicate"},
       2,
       "tarvvovad: 未知参数：--frobnicate\n用法：tarvvovad --search 关键字",
       "tarvvovad: unknown argument: --frobnicate\nusage: tarvvovad --search QUERY [--scope desktop|system] [--walk] [-0]"},
      {{"--search"},
       2,
       "tarvvovad: 缺少 --search 的参数。\n用法：",
       "tarvvovad: missing the value of --search.\nusage: "},
      {{"--scope", "system"}, 2, "tarvvovad: 缺少 --search。\n", "tarvvovad: --search is missing.\n"},
      {{"--search", "a", "--scope", "c:"},
       2,
       "tarvvovad: --scope 只能是 desktop 或 system。\n",
       "tarvvovad: --scope takes desktop or system.\n"},
      {{"--search", "   "}, 2, "tarvvovad: 搜索关键字不能为空。\n", "tarvvovad: the query is empty.\n"},
      {{"--search", std::string(1001, 'a')},
       2,
       "tarvvovad: 搜索关键字太长（最多 1000 个字符）。\n",
       "tarvvovad: the query is too long (at most 1000 characters).\n"},
      {{"--search", "zz-no-such-name-zz"}, 0, "桌面没有找到匹配文件。\n", "No matching file on the desktops.\n"},
      {{"--search", "dave a"}, 0, "桌面共找到 1 个，当前展示 1 个。\n", "Found 1 on the desktops, showing 1.\n"},
      {{"--search", "zz-no-such-name-zz", "--scope", "system"},
       0,
       "系统盘里没有指定文件。",
       "No matching file on the system drive."},
      {{"--version"}, 0, version + "（构建编号 " TARV_BUILD_STAMP "）\n", version + " (build " TARV_BUILD_STAMP ")\n"},
      {{"-V"}, 0, version + "（构建编号 " TARV_BUILD_STAMP "）\n", version + " (build " TARV_BUILD_STAMP ")\n"},
      {{"--autostart"}, 2, "用法：tarvvovad --autostart on|off\n", "usage: tarvvovad --autostart on|off\n"},
      {{"--autostart", "off"}, 0, "已关闭登录时自动启动。\n", "Starting at login is off.\n"},
#if TARV_HAVE_GUI
      {{"--quit"}, 0, "没有正在运行的 tarvvovad。\n", "No tarvvovad is running.\n"},
#endif
    };
    struct Locale {
        const char *lc_all, *lang;
        bool chinese;
    } locales[] = {{"", "zh_CN.UTF-8", true},
                   {"zh_TW.UTF-8", "en_US.UTF-8", true},
                   {"", "en_US.UTF-8", false},
                   {"C", "zh_CN.UTF-8", false}};
    for (const Case& c : cases) {
        for (const Locale& l : locales) {
            SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1].substr(0, 20) : "") + " / " + l.lc_all +
                         " / " + l.lang);
            RunResult r = run_program(c.args,
                                      {{"HOME", root + "/home"},
                                       {"XDG_CONFIG_HOME", root + "/config"},
                                       {"TARVVOVAD_USERS_ROOT", root + "/users"},
                                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/no-bus"},
                                       {"LC_ALL", l.lc_all},
                                       {"LC_MESSAGES", ""},
                                       {"LANG", l.lang}},
                                      root);
            EXPECT_EQ(r.status, c.status) << r.err;
            const std::string& said = c.args[0][1] == 'V' || c.args[0] == "--version" ? r.out : r.err;
            const std::string& want = l.chinese ? c.chinese : c.english;
            EXPECT_EQ(said.substr(0, want.size()), want) << said;
            if (!l.chinese) {
                EXPECT_TRUE(std::all_of(r.err.begin(), r.err.end(), [](char ch) { return (ch & 0x80) == 0; })) << r.err;
            }
        }
    }
}

TEST_F(CommandLineSearch, OverlongQueryIsAUsageError) {
    RunResult r = search({"--search", std::string(50000, 'a')});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("搜索关键字太长（最多 1000 个字符）。"), std::string::npos) << r.err;
    // At the limit the search runs.
    RunResult fits = search({"--search", std::string(1000, 'a')});
    EXPECT_EQ(fits.status, 0) << fits.err;
}

// Folders the search could not open are counted in the summary: the real
// program and helper, run as nobody (uid 65534) when the test runs as root,
// who reads every folder whatever its mode.
TEST(UnreadableFolders, TheSummaryCountsThem) {
    apptest::TempDir dir("unreadable");
    const fs::path desktop = fs::path(dir.path()) / "users" / "eve" / "Desktop";
    touch(desktop / "open a.txt");
    touch(desktop / "locked" / "secret a.txt");
    touch(desktop / "also locked" / "more a.txt");
    for (const fs::path& p : {fs::path(dir.path()), fs::path(dir.path()) / "users", desktop.parent_path(), desktop})
        chmod(p.c_str(), 0755);
    const int uid = geteuid() == 0 ? 65534 : -1;
    const std::map<std::string, std::string> env = {
        {"HOME", dir.path()}, {"XDG_CONFIG_HOME", ""}, {"TARVVOVAD_USERS_ROOT", dir.path() + "/users"}};
    RunResult readable = run_program({"--search", "a.txt"}, env, dir.path(), TARV_PROGRAM, {}, uid);
    if (readable.status == 124 || readable.status == 126 || readable.status == 127)
        GTEST_SKIP() << "the program cannot be run as user " << uid << " here (status " << readable.status << ")";
    EXPECT_EQ(readable.status, 0) << readable.err;
    EXPECT_NE(readable.err.find("桌面共找到 3 个，当前展示 3 个。\n"), std::string::npos) << readable.err;

    chmod((desktop / "locked").c_str(), 0);
    chmod((desktop / "also locked").c_str(), 0);
    RunResult r = run_program({"--search", "a.txt"}, env, dir.path(), TARV_PROGRAM, {}, uid);
    chmod((desktop / "locked").c_str(), 0755);
    chmod((desktop / "also locked").c_str(), 0755);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (desktop / "open a.txt").string() + "\n");
    EXPECT_NE(r.err.find("桌面共找到 1 个，当前展示 1 个。 2 个文件夹无法读取。"), std::string::npos) << r.err;
}

// tarvvovad --autostart on writes a login entry that starts the program that
// wrote it, hidden, and that names it as TryExec: once the program is gone
// (the package removed), the session skips the entry instead of failing to
// start it at every login. off removes the entry.
TEST(Autostart, EntryNamesTheProgramThatWroteIt) {
    apptest::TempDir t("autostart");
    const std::string config = t.path() + "/config";
    const std::string entry = config + "/autostart/" TARV_APP_ID ".desktop";
    const std::map<std::string, std::string> env = {{"HOME", t.path() + "/home"}, {"XDG_CONFIG_HOME", config}};
    struct Case {
        const char* folder;
        bool gio_starts;  // GLib looks for the Exec program with %% still doubled
    } cases[] = {
        {"plain", true},       {"with space", true}, {"quote\" $dollar `tick`", true},
        {"back\\slash", true}, {"per%cent", false},  {"tab\there", true},
        {"line\nbreak", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string program = t.path() + "/" + c.folder + "/tarvvovad";
        fs::create_directories(t.path() + "/" + c.folder);
        fs::copy_file(TARV_PROGRAM, program, fs::copy_options::overwrite_existing);
        RunResult on = run_program({"--autostart", "on"}, env, t.path(), program);
        EXPECT_EQ(on.status, 0) << on.err;
        EXPECT_NE(on.err.find("已开启登录时自动启动"), std::string::npos) << on.err;

        // Read as the desktop reads it: the key file's strings, Exec's
        // %% as %, then its quoting.
        const std::string text = apptest::read_file(entry);
        GKeyFile* keys = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, nullptr)) << text;
        gchar* try_exec = g_key_file_get_string(keys, "Desktop Entry", "TryExec", nullptr);
        EXPECT_EQ(try_exec ? std::string(try_exec) : "(none)", program) << text;
        gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
        std::string command = exec ? exec : "";
        for (size_t at = 0; (at = command.find("%%", at)) != std::string::npos; ++at) command.erase(at, 1);
        gchar** argv = nullptr;
        ASSERT_TRUE(g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) << text;
        EXPECT_EQ(std::vector<std::string>(argv, argv + g_strv_length(argv)),
                  (std::vector<std::string>{program, "--hidden"}))
            << text;
        g_strfreev(argv);
        g_free(exec);
        g_free(try_exec);
        g_key_file_free(keys);
        if (access("/usr/bin/desktop-file-validate", X_OK) == 0) {
            RunResult valid = run_program({entry}, {}, t.path(), "/usr/bin/desktop-file-validate");
            EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
        }
        GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(entry.c_str());
        EXPECT_EQ(app != nullptr, c.gio_starts) << text;
        if (app) g_object_unref(app);

        // The program removed: the entry is no longer one to start.
        fs::remove(program);
        EXPECT_EQ(g_desktop_app_info_new_from_filename(entry.c_str()), nullptr);
    }

    RunResult off = run_program({"--autostart", "off"}, env, t.path());
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_NE(off.err.find("已关闭登录时自动启动"), std::string::npos) << off.err;
    EXPECT_FALSE(fs::exists(entry));
}

// What --autostart says when it cannot do its work, in the words the rest
// of the program uses for the login entry.
TEST(Autostart, FailuresAndBadArguments) {
    apptest::TempDir t("autostart");
    apptest::write_file(t.path() + "/not-a-folder", "x");
    const std::string entry_as_folder = t.path() + "/busy/autostart/" TARV_APP_ID ".desktop";
    fs::create_directories(entry_as_folder);
    apptest::write_file(entry_as_folder + "/keep", "x");
    struct Case {
        std::vector<std::string> args;
        std::string config;  // XDG_CONFIG_HOME
        int status;
        const char* message;
    } cases[] = {
        {{"--autostart", "on"}, t.path() + "/not-a-folder", 1, "无法写入登录时自动启动项"},
        {{"--autostart", "off"}, t.path() + "/busy", 1, "无法删除登录时自动启动项"},
        {{"--autostart"}, t.path(), 2, "用法：tarvvovad --autostart on|off"},
        {{"--autostart", "maybe"}, t.path(), 2, "用法：tarvvovad --autostart on|off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + " in " + c.config);
        RunResult r = run_program(c.args, {{"HOME", t.path()}, {"XDG_CONFIG_HOME", c.config}}, t.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("开机"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::exists(entry_as_folder + "/keep"));
}

// The program copied into a folder of its own, with or without a helper
// beside it: the search fails with the reason, or reports why it is short.
TEST(FailedSearch, ProgramAloneOrWithAFailingHelper) {
    apptest::TempDir dir("alone");
    const std::string program = dir.path() + "/tarvvovad";
    fs::copy_file(TARV_PROGRAM, program);
    struct Case {
        const char* name;
        const char* helper;  // the stand-in's script; nullptr: none beside the program
        int status;
        std::string out;
        std::string err;
        std::string err_english;
    } cases[] = {
        {"no helper", nullptr, 1, "", "找不到搜索程序 tarvvovad-helper，请重新安装。",
         "the search program tarvvovad-helper is missing; install tarvvovad again."},
        {"killed half-way", "printf '%%2Fd%%2Fone\\n%%2Fd%%2Ftwo\\n'\nkill -KILL $$\n", 1, "",
         "搜索程序没有正常结束，请重试。", "the search program did not end normally; try again."},
        {"failure status", "printf '%%2Fd%%2Fone\\n__TARV_LIMITED__=0\\n'\nexit 3\n", 1, "",
         "搜索程序没有正常结束，请重试。", "the search program did not end normally; try again."},
        {"time ran out", "printf '%%2Fd%%2Fone\\n__TARV_LIMITED__=1\\n'\n", 0, "/d/one\n",
         "桌面共找到 1 个，当前展示 1 个。 搜索时间已到，结果可能不完整。",
         "Found 1 on the desktops, showing 1. The search ran out of time; results may be missing."},
        {"folders it could not read", "printf '%%2Fd%%2Fone\\n__TARV_UNREADABLE__=2\\n__TARV_LIMITED__=0\\n'\n", 0,
         "/d/one\n", "桌面共找到 1 个，当前展示 1 个。 2 个文件夹无法读取。",
         "Found 1 on the desktops, showing 1. 2 folders could not be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string helper = dir.path() + "/tarvvovad-helper";
        fs::remove(helper);
        if (c.helper) {
            apptest::write_file(helper, std::string("#!/bin/sh\n") + c.helper);
            chmod(helper.c_str(), 0755);
        }
        RunResult r = run_program({"--search", "one"}, {{"HOME", dir.path()}}, dir.path(), program);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        RunResult english = run_program(
            {"--search", "one"}, {{"HOME", dir.path()}, {"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}},
            dir.path(), program);
        EXPECT_EQ(english.status, c.status) << english.err;
        EXPECT_EQ(english.out, c.out);
        EXPECT_NE(english.err.find(c.err_english + "\n"), std::string::npos) << english.err;
        EXPECT_TRUE(std::all_of(english.err.begin(), english.err.end(), [](char ch) { return (ch & 0x80) == 0; }))
            << english.err;
    }
}

// The command line runs its one search on one scheduler worker, whatever
// the number of processors: a stand-in helper reports how many threads its
// parent, the program, has while it searches.
TEST(CommandLineThreads, OneWorkerBesideTheMainThread) {
    apptest::TempDir dir("threads");
    const std::string program = dir.path() + "/tarvvovad";
    fs::copy_file(TARV_PROGRAM, program);
    const std::string helper = dir.path() + "/tarvvovad-helper";
    apptest::write_file(helper,
                        "#!/bin/sh\n"
                        "printf '%%2Fthreads%%2F%s\\n__TARV_LIMITED__=0\\n' \"$(ls /proc/$PPID/task | wc -l)\"\n");
    chmod(helper.c_str(), 0755);
    RunResult r = run_program({"--search", "threads"}, {{"HOME", dir.path()}}, dir.path(), program);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "/threads/2\n") << r.err;
}

// The helper processes searching the system for the query bytes csv.
std::vector<int> helper_pids(const std::string& csv) {
    std::vector<int> pids;
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    while (dirent* e = readdir(proc)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::string cmdline = apptest::read_file("/proc/" + std::string(e->d_name) + "/cmdline");
        std::vector<std::string> words;
        for (size_t start = 0; start < cmdline.size();) {
            size_t end = cmdline.find('\0', start);
            if (end == std::string::npos) end = cmdline.size();
            words.push_back(cmdline.substr(start, end - start));
            start = end + 1;
        }
        if (words.size() == 6 && words[0].size() >= 16 &&
            words[0].compare(words[0].size() - 16, 16, "tarvvovad-helper") == 0 && words[1] == "search" &&
            words[2] == "system" && words[3] == csv) {
            pids.push_back(pid);
        }
    }
    closedir(proc);
    return pids;
}

Ref ask(const std::string& args_json) {
    Ref args = str(args_json);
    Ref reply(app::search_files_handler(args));
    return Ref(json_parse(reply));
}

TEST(SupersededSearch, SystemSearchHelperIsEnded) {
    apptest::reset_search_state();
    // The helper beside this test program is the real one.
    Ref helper(app::helper_program_path());
    ASSERT_TRUE(apptest::file_exists(text_of(helper)));
    // A system budget long enough that the walk would not stop by itself
    // before the test is over.
    Value* saved_budget = app::system_timeout_ms;
    app::system_timeout_ms = value_int(600000);
    const int64_t before = app::search_workers_finished_for_tests();

    const std::string query = "zq-none-" + std::to_string(getpid());
    Ref q = str(query);
    Ref csv_value(app::utf8_bytes_csv(q));
    const std::string csv = text_of(csv_value);
    ask("[\"" + query + "\", \"system\", 0, 200, 1]");
    std::vector<int> pids;
    ASSERT_TRUE(apptest::eventually([&] {
        pids = helper_pids(csv);
        return !pids.empty();
    }));

    // The page widens nothing: the user starts another search instead.
    Ref r = ask(R"(["zz-other-query", "desktop", 0, 200, 2])");
    EXPECT_TRUE(apptest::bool_member(r, "pending"));
    for (int pid : pids) EXPECT_TRUE(apptest::eventually([&] { return apptest::process_gone(pid); })) << pid;
    EXPECT_TRUE(apptest::eventually([&] { return app::search_workers_finished_for_tests() >= before + 2; }));

    // The ended system search left no trace in the cache or the task.
    Ref cache_key(app::global_read(app::search_cache_lock, app::search_cache_key));
    EXPECT_EQ(text_of(cache_key), "desktop|zz-other-query");
    app::SearchTaskState s = app::read_search_task_state_for_tests();
    EXPECT_EQ(text_of(s.key), "desktop|zz-other-query");
    EXPECT_STREQ(s.status, "done");
    value_release(s.key);
    value_release(s.paths);
    value_release(app::system_timeout_ms);
    app::system_timeout_ms = saved_budget;
}

}  // namespace
