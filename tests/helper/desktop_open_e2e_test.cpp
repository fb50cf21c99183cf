// End-to-end: the built tarvvovad-desktop-helper opening files and web
// addresses and showing files in their folder for real, in a recorder world
// (tests/support/recorder_world.sh) whose default applications write down
// how they were started, with a stand-in file manager on a private bus.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/helper/child_process.h"
#include "tests/helper/test_tree.h"

using tarv_test::ProgramResult;
using tarv_test::TempTree;

namespace {

// One start of a recorder application (see recorder_world.sh for the log
// format).
struct Record {
    std::string app, cwd, fds;
    std::vector<std::string> args;
};

std::string from_hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The complete records of the log; a record still being written is left out.
std::vector<Record> parse_log(const std::string& text) {
    std::vector<Record> records;
    std::istringstream in(text);
    std::string line;
    Record rec;
    bool open = false;
    while (std::getline(in, line)) {
        if (line.rfind("BEGIN ", 0) == 0) {
            rec = Record{line.substr(6), "", "", {}};
            open = true;
        } else if (!open) {
            continue;
        } else if (line.rfind("cwd ", 0) == 0) {
            rec.cwd = from_hex(line.substr(4));
        } else if (line.rfind("fds ", 0) == 0) {
            rec.fds = line.substr(4);
        } else if (line.rfind("arg ", 0) == 0) {
            rec.args.push_back(from_hex(line.substr(4)));
        } else if (line == "END") {
            records.push_back(rec);
            open = false;
        }
    }
    return records;
}

// Percent-encoding as the search writes its paths: every byte but the
// unreserved ones.
std::string encode(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A 1x1 grey PNG: GIO recognises it by its bytes, whatever its name.
const std::string kPng(
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x00"
    "\x00\x00\x00\x3A\x7E\x9B\x55\x00\x00\x00\x0A\x49\x44\x41\x54\x78\x9C\x63\x60\x00\x00\x00\x02\x00\x01\x48"
    "\xAF\xA4\x71\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
    67);

constexpr auto kDeadline = std::chrono::seconds(10);

class DesktopOpen : public ::testing::Test {
protected:
    TempTree t;
    std::string world, files, cwd, probe;
    std::map<std::string, std::string> env;

    void SetUp() override {
        world = t.path("world");
        ProgramResult made =
            tarv_test::run_program("/bin/bash", {TARV_RECORDER_WORLD, world}, {{"PATH", "/usr/bin:/bin"}});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        files = t.dir("files");
        cwd = t.dir("cwd");
        t.dir("home");
        // The machine's own applications stay out: the system data folder holds
        // only the MIME database, so the recorder applications are the only ones.
        t.dir("sysdata");
        t.link("/usr/share/mime", "sysdata/mime");
        env = {{"PATH", "/usr/bin:/bin"},
               {"HOME", t.path("home")},
               {"XDG_DATA_HOME", world + "/data"},
               {"XDG_CONFIG_HOME", world + "/config"},
               {"XDG_DATA_DIRS", t.path("sysdata")}};

        // The probe notes the session, process id and standard input of the
        // process it runs in, then becomes the recorder.
        t.dir("probe");
        probe = t.file("probe/sid-probe",
                       "#!/bin/bash\n"
                       "stat=$(</proc/$$/stat)\n"
                       "read -r -a f <<<\"${stat##*) }\"\n"
                       "printf '%s %s %s\\n' \"${f[3]}\" \"$$\" \"$(readlink /proc/$$/fd/0)\" >\"" +
                           t.path("probe") +
                           "/$1.sid\"\n"
                           "exec \"" +
                           world + "/bin/recorder\" \"$@\"\n");
        chmod(probe.c_str(), 0755);
    }

    ProgramResult helper(const std::vector<std::string>& args) {
        // Descriptors 5 and 9 stand for whatever the search bar may leave open;
        // none of them may reach a started program.
        return tarv_test::run_program(TARV_DESKTOP_HELPER_PATH, args, env,
                                      {.uid = -1, .cwd = cwd, .extra_fds = {5, 9}});
    }
    ProgramResult open(const std::string& text) { return helper({"open", text}); }

    std::vector<Record> records() { return parse_log(read_file(world + "/recorder.log")); }

    // Polls the log until it holds at least n records or the deadline passes.
    std::vector<Record> wait_records(size_t n) {
        auto end = std::chrono::steady_clock::now() + kDeadline;
        std::vector<Record> r = records();
        while (r.size() < n && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            r = records();
        }
        return r;
    }

    // Opens the file and returns the record of the application that got it.
    Record open_and_wait(const std::string& text) {
        size_t before = records().size();
        ProgramResult r = open(text);
        EXPECT_EQ(r.exit_code, 0) << text << "\n" << r.err;
        std::vector<Record> after = wait_records(before + 1);
        if (after.size() != before + 1) {
            ADD_FAILURE() << "expected one new record after opening " << text << ", got " << after.size() - before;
            return {};
        }
        return after.back();
    }

    // Proves that the failed openings before it started nothing: a text file
    // opened afterwards must be the only new record.
    void expect_nothing_started_since(size_t before) {
        std::string sentinel = t.file("files/sentinel.txt", "s\n");
        ASSERT_EQ(open(sentinel).exit_code, 0);
        std::vector<Record> after = wait_records(before + 1);
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_EQ(after.back().app, "text");
        EXPECT_EQ(after.back().args, std::vector<std::string>{sentinel});
    }

    // "SID PID STDIN" written by the probe started as `name`.
    std::vector<std::string> wait_probe(const std::string& name) {
        std::string path = t.path("probe/" + name + ".sid");
        auto end = std::chrono::steady_clock::now() + kDeadline;
        std::string text;
        while ((text = read_file(path)).find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::istringstream in(text);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        return words;
    }

    // The started program leads a session of its own, not ours, and reads
    // nothing of ours.
    void expect_detached(const std::string& probe_name) {
        std::vector<std::string> p = wait_probe(probe_name);
        ASSERT_EQ(p.size(), 3u) << probe_name;
        EXPECT_EQ(p[0], p[1]) << "session of " << probe_name;
        EXPECT_NE(p[0], std::to_string(getsid(0))) << probe_name;
        EXPECT_EQ(p[2], "/dev/null") << probe_name;
    }
};

bool tree_holds_name(const std::string& root, const std::string& name) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.path().filename() == name) return true;
    }
    return false;
}

TEST_F(DesktopOpen, FilesOpenWithTheDefaultApplicationOfTheirContent) {
    struct Case {
        std::string name, content;
        mode_t mode;
        std::string app;
    } cases[] = {
        {"note.txt", "hello\n", 0644, "text"},
        {"scan", kPng, 0644, "image"},                                       // no extension: recognised by its bytes
        {"readme.txt", "executable bits from a FAT stick\n", 0755, "text"},  // not a program after all
        {"\xE6\x8A\xA5\xE5\x91\x8A.txt", "\xE6\x8A\xA5\n", 0644, "text"},    // 报告.txt
    };
    for (const Case& c : cases) {
        std::string path = t.file("files/" + c.name, c.content);
        chmod(path.c_str(), c.mode);
        Record r = open_and_wait(encode(path));
        EXPECT_EQ(r.app, c.app) << c.name;
        EXPECT_EQ(r.args, std::vector<std::string>{path}) << c.name;
        EXPECT_EQ(r.fds, "0,1,2") << c.name;
    }
    std::string folder = t.dir("files/my folder");
    Record r = open_and_wait(folder);  // a plain path works as well
    EXPECT_EQ(r.app, "folder");
    EXPECT_EQ(r.args, std::vector<std::string>{folder});
    EXPECT_EQ(r.fds, "0,1,2");
    EXPECT_FALSE(tree_holds_name(t.root(), "PWNED"));
}

// What the card says is what happens: only a file of a runnable kind (a
// blue card) runs; an executable file of any other kind opens in its
// application or is shown in its folder, and is never executed. A blue file
// that cannot run starts nothing and says why on one line of standard error.
TEST_F(DesktopOpen, OnlyRunnableKindsRunAndTheOthersAreNeverExecuted) {
    t.dir("markers");
    // Each script notes that it ran; the ones meant to run then become the
    // recorder, named after themselves.
    auto script = [&](const std::string& name, const std::string& interpreter = "/bin/bash") {
        return "#!" + interpreter + "\ntouch '" + t.path("markers/" + name) + "'\nexec '" + world +
               "/bin/recorder' ran \"$0\"\n";
    };
    const std::string elf = read_file("/bin/true");
    ASSERT_FALSE(elf.empty());
    const std::string files_dir = t.path("files");
    struct Case {
        std::string name, content;
        mode_t mode;
        std::string app;     // the recorder that got it ("folder": shown in its folder); "" for none
        std::string reason;  // what standard error says when nothing started
    } cases[] = {
        // Pink cards: opened, never executed, whatever their bits say.
        {"exec-text.txt", script("exec-text.txt"), 0755, "text", ""},
        {"runme-noext", script("runme-noext"), 0755, "text", ""},  // a shell script by its first line
        {"passwd", elf, 0755, "folder", ""},                       // a program with no extension: no application
        {"app.exe", script("app.exe"), 0755, "", "没有能运行这类文件的程序。"},
        // Blue cards: they run, or say why not.
        {"run me.sh", script("run me.sh"), 0755, "ran", ""},
        {"job.sh", script("job.sh"), 0644, "", "没有执行权限，未运行。"},
        {"Tool.AppImage", elf, 0644, "", "没有执行权限，未运行。"},
        {"gone-interpreter.sh", script("gone-interpreter.sh", t.path("no/such/bash")), 0755, "",
         "找不到脚本的解释器：" + t.path("no/such/bash")},
        {"no-first-line.sh", "touch '" + t.path("markers/no-first-line.sh") + "'\n", 0755, "",
         "不是可以运行的程序（脚本第一行需要 #! 和解释器）。"},
        {"pkg.deb", "!<arch>\n", 0644, "", "没有能运行这类文件的程序。"},
        {"Report.desktop",
         "[Desktop Entry]\nType=Application\nName=Report\nExec=" + world + "/bin/recorder launcher --from-launcher\n",
         0755, "launcher", ""},
        {"Untrusted.desktop",
         "[Desktop Entry]\nType=Application\nName=Report\nExec=" + world + "/bin/recorder untrusted\n", 0644, "",
         "启动器没有执行权限，未被信任。"},
    };
    for (const Case& c : cases) {
        const std::string path = t.file("files/" + c.name, c.content);
        chmod(path.c_str(), c.mode);
        const size_t before = records().size();
        ProgramResult r = open(encode(path));
        if (c.app.empty()) {
            EXPECT_EQ(r.exit_code, 1) << c.name;
            EXPECT_EQ(r.err, c.reason + "\n") << c.name;
            continue;
        }
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err, "") << c.name;
        std::vector<Record> after = wait_records(before + 1);
        ASSERT_EQ(after.size(), before + 1) << c.name;
        const Record& got = after.back();
        EXPECT_EQ(got.app, c.app) << c.name;
        if (c.app == "ran") {
            EXPECT_EQ(got.args, std::vector<std::string>{path}) << c.name;
            EXPECT_EQ(got.cwd, files_dir) << c.name;
        } else if (c.app == "folder") {
            EXPECT_EQ(got.args, std::vector<std::string>{files_dir}) << c.name;
        } else if (c.app == "launcher") {
            EXPECT_EQ(got.args, std::vector<std::string>{"--from-launcher"}) << c.name;
        } else {
            EXPECT_EQ(got.args, std::vector<std::string>{path}) << c.name;
        }
    }
    // Only the script meant to run left its mark.
    std::vector<std::string> marks;
    for (const auto& e : std::filesystem::directory_iterator(t.path("markers"))) marks.push_back(e.path().filename());
    EXPECT_EQ(marks, std::vector<std::string>{"run me.sh"});
    expect_nothing_started_since(records().size());
}

TEST_F(DesktopOpen, DefaultApplicationRunsDetached) {
    t.file("world/data/applications/tarv-probe-markdown.desktop",
           "[Desktop Entry]\nType=Application\nName=Probe\nExec=" + probe + " markdown %f\nMimeType=text/markdown;\n");
    std::string mimeapps = read_file(world + "/config/mimeapps.list");
    mimeapps.replace(mimeapps.find("[Default Applications]\n"), 23,
                     "[Default Applications]\ntext/markdown=tarv-probe-markdown.desktop\n");
    t.file("world/config/mimeapps.list", mimeapps);
    std::string doc = t.file("files/notes.md", "# notes\n");
    Record r = open_and_wait(encode(doc));
    EXPECT_EQ(r.app, "markdown");
    EXPECT_EQ(r.args, std::vector<std::string>{doc});
    EXPECT_EQ(r.fds, "0,1,2");
    expect_detached("markdown");
}

TEST_F(DesktopOpen, HostileNamesReachTheApplicationAsNames) {
    const std::string names[] = {
        "it's \"quoted\".txt", "$(touch PWNED).txt", "`touch PWNED`.txt", "semi;touch PWNED;.txt",
        "line\nbreak.txt",     "back\\slash.txt",    "bad\xFF\xFE.txt",   "-n.txt",
        "--help.txt",          "100%.txt",           "%41.txt",
    };
    for (const std::string& name : names) {
        std::string path = t.file("files/" + name, "x\n");
        Record r = open_and_wait(encode(path));
        EXPECT_EQ(r.args, std::vector<std::string>{path}) << name;
        EXPECT_EQ(r.app, "text") << name;
    }
    // Plain texts: a name that does not decode is taken as it is, one that
    // decodes is decoded, and a text starting with "-" is a path relative to
    // the working directory.
    std::string hundred = t.path("files/100%.txt");
    EXPECT_EQ(open_and_wait(hundred).args, std::vector<std::string>{hundred});
    std::string quoted = t.path("files/$(touch PWNED).txt");
    EXPECT_EQ(open_and_wait(quoted).args, std::vector<std::string>{quoted});
    EXPECT_EQ(open(t.path("files/%41.txt")).exit_code, 1);  // means files/A.txt, which does not exist
    std::string a = t.file("files/A.txt", "a\n");
    EXPECT_EQ(open_and_wait(t.path("files/%41.txt")).args, std::vector<std::string>{a});
    std::string dash = t.file("cwd/-rf", "x\n");
    EXPECT_EQ(open_and_wait("-rf").args, std::vector<std::string>{dash});

    EXPECT_FALSE(tree_holds_name(t.root(), "PWNED"));
}

TEST_F(DesktopOpen, ProgramsRunInTheirOwnFolderDetached) {
    std::string dir = t.dir("files/tool box");
    std::string script = t.file("files/tool box/run me.sh", "#!/bin/bash\nexec " + probe + " script \"$0\" extra\n");
    chmod(script.c_str(), 0755);
    Record r = open_and_wait(encode(script));
    EXPECT_EQ(r.app, "script");
    EXPECT_EQ(r.cwd, dir);
    EXPECT_EQ(r.fds, "0,1,2");
    EXPECT_EQ(r.args, (std::vector<std::string>{script, "extra"}));
    expect_detached("script");

    // A relative text starting with "-" is run as a path, not an option.
    std::string dashed = t.file("cwd/-x.sh", "#!/bin/bash\nexec " + world + "/bin/recorder dashed \"$0\"\n");
    chmod(dashed.c_str(), 0755);
    Record d = open_and_wait("-x.sh");
    EXPECT_EQ(d.app, "dashed");
    EXPECT_EQ(d.args, std::vector<std::string>{dashed});
    EXPECT_EQ(d.cwd, cwd);
}

TEST_F(DesktopOpen, TrustedLaunchersStartTheirApplication) {
    std::string launcher =
        t.file("files/\xE6\x8A\xA5\xE5\x91\x8A.desktop",  // 报告.desktop
               "[Desktop Entry]\nType=Application\nName=Report\nExec=" + probe + " launcher --from-launcher\n");
    chmod(launcher.c_str(), 0755);
    Record r = open_and_wait(encode(launcher));
    EXPECT_EQ(r.app, "launcher");
    EXPECT_EQ(r.args, std::vector<std::string>{"--from-launcher"});
    EXPECT_EQ(r.fds, "0,1,2");
    expect_detached("launcher");
}

TEST_F(DesktopOpen, UntrustedLaunchersStartNothing) {
    std::string body = "[Desktop Entry]\nType=Application\nName=Report\nExec=" + world + "/bin/recorder untrusted\n";
    std::string no_exec = t.file("files/no-exec.desktop", body);
    chmod(no_exec.c_str(), 0644);
    size_t before = records().size();
    EXPECT_EQ(open(encode(no_exec)).exit_code, 1);

    std::string foreign = t.file("files/foreign.desktop", body);
    chmod(foreign.c_str(), 0755);
    passwd* nobody = getpwnam("nobody");
    bool chowned = nobody && chown(foreign.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
    if (chowned) {
        EXPECT_EQ(open(encode(foreign)).exit_code, 1);
    }
    expect_nothing_started_since(before);
    if (!chowned) GTEST_SKIP() << "cannot give a file to another user here; the foreign launcher was not tried";
}

TEST_F(DesktopOpen, NothingToOpenStartsNothing) {
    t.link(t.path("files/gone.txt"), "files/dangling.txt");
    size_t before = records().size();
    for (const std::string& text : {std::string(""), std::string("   "), std::string("\t\r\n"), std::string("%20%09"),
                                    t.path("files/missing.txt"), encode(t.path("files/missing.txt")),
                                    t.path("files/dangling.txt"), t.path("files") + "/%00note.txt"}) {
        ProgramResult r = open(text);
        EXPECT_EQ(r.exit_code, 1) << "[" << text << "]";
    }
    expect_nothing_started_since(before);
}

TEST_F(DesktopOpen, WebAddressesGoToTheBrowserUndecoded) {
    for (const std::string url : {"HTTP://Example.org/a%20b?q=%41&x='y'", "https://example.org/\xE6\x8A\xA5"}) {
        size_t before = records().size();
        ProgramResult r = helper({"open-url", url});
        EXPECT_EQ(r.exit_code, 0) << url << "\n" << r.err;
        std::vector<Record> after = wait_records(before + 1);
        ASSERT_EQ(after.size(), before + 1) << url;
        EXPECT_EQ(after.back().app, "browser");
        EXPECT_EQ(after.back().args, std::vector<std::string>{url});
        EXPECT_EQ(after.back().fds, "0,1,2");
    }
    size_t before = records().size();
    std::string program = world + "/bin/recorder";
    for (const std::string url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/", "", "   ",
                                  " http://example.org/", program.c_str()}) {
        EXPECT_EQ(helper({"open-url", url}).exit_code, 1) << url;
    }
    expect_nothing_started_since(before);
}

TEST_F(DesktopOpen, WrongArgumentsAreRefusedWithUsage) {
    const std::vector<std::string> cases[] = {
        {},
        {"open"},
        {"open", "a", "b"},
        {"open-url"},
        {"fetch", "http://x/"},
        {"fetch", "u", "1", "2"},
        {"launch", "x"},
        {"show-in-folder"},
        {"show-in-folder", "a", "b"},
    };
    size_t before = records().size();
    for (const auto& args : cases) {
        ProgramResult r = helper(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err.rfind("usage: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    expect_nothing_started_since(before);
}

// The bar reads the opener's standard output until it closes: an application
// that keeps running must not hold it open, or the bar would wait for the
// application to end (and a run of several would start the next one only
// then).
TEST_F(DesktopOpen, TheReplyClosesWhileTheOpenedApplicationRuns) {
    const std::string linger = t.file("probe/linger",
                                      "#!/bin/bash\n"
                                      "echo $$ >\"" +
                                          t.path("probe") +
                                          "/linger.pid\"\n"
                                          "\"" +
                                          world +
                                          "/bin/recorder\" \"$@\"\n"
                                          "exec sleep 60\n");
    chmod(linger.c_str(), 0755);
    t.file(
        "world/data/applications/tarv-linger-markdown.desktop",
        "[Desktop Entry]\nType=Application\nName=Linger\nExec=" + linger + " markdown %f\nMimeType=text/markdown;\n");
    std::string mimeapps = read_file(world + "/config/mimeapps.list");
    mimeapps.replace(mimeapps.find("[Default Applications]\n"), 23,
                     "[Default Applications]\ntext/markdown=tarv-linger-markdown.desktop\n");
    t.file("world/config/mimeapps.list", mimeapps);
    const std::string doc = t.file("files/notes.md", "# notes\n");

    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        execl(TARV_DESKTOP_HELPER_PATH, TARV_DESKTOP_HELPER_PATH, "open", doc.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // The end of the stream: well before the application's minute is up.
    pollfd fd = {out[0], POLLIN, 0};
    std::string said;
    bool closed = false;
    while (!closed && poll(&fd, 1, 20000) > 0) {
        char buf[256];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            closed = true;
        else
            said.append(buf, size_t(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<Record> r = wait_records(1);
    const int app = std::atoi(read_file(t.path("probe") + "/linger.pid").c_str());
    const bool app_runs = app > 0 && kill(app, 0) == 0;
    if (app > 0) kill(app, SIGKILL);
    EXPECT_TRUE(closed) << "the opener's output stayed open while the application ran";
    EXPECT_TRUE(app_runs) << "the application had ended already: nothing was shown";
    EXPECT_EQ(said, "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].args, std::vector<std::string>{doc});
}

// A program running beside the test: standard input a pipe (closed to ask
// it to end), standard output read line by line; ended with SIGTERM.
class Background {
public:
    Background(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> env_s;
        for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::vector<char*> argv, envp;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            for (std::string& e : env_s) envp.push_back(e.data());
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Background() {
        if (in_ >= 0) close(in_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // The next line of its output without the line break; "" when none came
    // before the deadline or the output ended.
    std::string line() {
        auto end = std::chrono::steady_clock::now() + kDeadline;
        for (;;) {
            size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            int left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p = {out_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) return "";
            char buf[4096];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return "";
            buffer_.append(buf, size_t(n));
        }
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
};

// show-in-folder on a session bus of the test's own, which activates
// nothing: a file manager answers only when the test starts the stand-in.
class ShowInFolder : public DesktopOpen {
protected:
    std::string fm_log;
    std::unique_ptr<Background> bus, fm;

    void SetUp() override {
        DesktopOpen::SetUp();
        fm_log = t.path("file-manager.log");
        std::string config =
            t.file("bus.conf", "<busconfig><type>session</type><listen>unix:dir=" + t.dir("bus") +
                                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                   "<allow own=\"*\"/></policy></busconfig>\n");
        bus = std::make_unique<Background>(std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config,
                                                                    "--nofork", "--print-address=1"},
                                           std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}});
        std::string address = bus->line();
        ASSERT_FALSE(address.empty()) << "the private bus did not start";
        env["DBUS_SESSION_BUS_ADDRESS"] = address;
    }

    void start_file_manager(bool failing = false) {
        std::vector<std::string> args = {TARV_FAKE_FILE_MANAGER, fm_log};
        if (failing) args.push_back("--fail");
        fm = std::make_unique<Background>(args, env);
        ASSERT_EQ(fm->line(), "ready");
    }

    ProgramResult show(const std::string& text) { return helper({"show-in-folder", text}); }

    std::vector<std::string> fm_calls() {
        std::vector<std::string> lines;
        std::istringstream in(read_file(fm_log));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

TEST_F(ShowInFolder, TheFileManagerShowsTheFileByItsUri) {
    start_file_manager();
    struct Case {
        std::string name, uri_tail;
    } cases[] = {
        {"my notes \xC3\xBC.txt", "my%20notes%20%C3%BC.txt"},
        {"it's \"q\" #1?.txt", "it's%20%22q%22%20%231%3F.txt"},
        {"bad\xFF.txt", "bad%FF.txt"},
        {"100%.txt", "100%25.txt"},
    };
    std::string base = "file://" + t.path("files") + "/";
    for (const Case& c : cases) {
        std::string path = t.file("files/" + c.name, "x\n");
        ProgramResult r = show(encode(path));
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
        ASSERT_FALSE(fm_calls().empty());
        EXPECT_EQ(fm_calls().back(), "ShowItems\t\t" + base + c.uri_tail) << c.name;
    }
    // A plain path, a folder, and a relative text that starts with "-".
    std::string folder = t.dir("files/sub dir");
    EXPECT_EQ(show(folder).exit_code, 0);
    EXPECT_EQ(fm_calls().back(), "ShowItems\t\t" + base + "sub%20dir");
    t.file("cwd/-rf", "x\n");
    EXPECT_EQ(show("-rf").exit_code, 0);
    EXPECT_EQ(fm_calls().back(), "ShowItems\t\tfile://" + cwd + "/-rf");
    EXPECT_EQ(fm_calls().size(), std::size(cases) + 2);
    EXPECT_TRUE(records().empty()) << "nothing else was started";
}

TEST_F(ShowInFolder, WithoutAFileManagerTheFolderOpens) {
    std::string dir = t.dir("files/tool box");
    std::string file = t.file("files/tool box/a b.txt", "x\n");
    auto folder_opens = [&](const char* what) {
        size_t before = records().size();
        ProgramResult r = show(encode(file));
        EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.err;
        std::vector<Record> after = wait_records(before + 1);
        ASSERT_EQ(after.size(), before + 1) << what;
        EXPECT_EQ(after.back().app, "folder") << what;
        EXPECT_EQ(after.back().args, std::vector<std::string>{dir}) << what;
        EXPECT_EQ(after.back().fds, "0,1,2") << what;
    };
    folder_opens("nobody owns the file manager's name");
    start_file_manager(/*failing=*/true);
    folder_opens("the file manager fails");
    EXPECT_EQ(fm_calls().size(), 1u);
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + t.path("no-bus-here");
    folder_opens("no session bus");
}

// A file no application is registered for (an unknown binary, a pipe) is
// shown in its folder instead, where the file manager offers "Open with".
// Nothing reads the file: a pipe, even one named like a launcher, would
// block whoever reads it.
TEST_F(ShowInFolder, AFileWithoutAnApplicationIsShownInItsFolder) {
    std::string dir = t.dir("files/odd things");
    std::string blob = t.file("files/odd things/random data.bin", std::string("\x00\x13\xfe\x01\x00\x7f\x80", 7));
    std::string pipe = t.path("files/odd things/pipe.txt");
    std::string launcher_pipe = t.path("files/odd things/pipe.desktop");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(launcher_pipe.c_str(), 0755), 0);
    const std::string base = "file://" + t.path("files") + "/odd%20things/";
    struct Case {
        std::string path, uri;
    } cases[] = {
        {blob, base + "random%20data.bin"},
        {pipe, base + "pipe.txt"},
        {launcher_pipe, base + "pipe.desktop"},
    };
    start_file_manager();
    for (const Case& c : cases) {
        ProgramResult r = open(encode(c.path));
        EXPECT_EQ(r.exit_code, 0) << c.path << "\n" << r.err;
        ASSERT_FALSE(fm_calls().empty()) << c.path;
        EXPECT_EQ(fm_calls().back(), "ShowItems\t\t" + c.uri);
    }
    EXPECT_EQ(fm_calls().size(), std::size(cases));
    EXPECT_TRUE(records().empty()) << "no application was started";

    // Without a file manager the folder opens with its own application.
    fm.reset();
    for (const Case& c : cases) {
        size_t before = records().size();
        ProgramResult r = open(encode(c.path));
        EXPECT_EQ(r.exit_code, 0) << c.path << "\n" << r.err;
        std::vector<Record> after = wait_records(before + 1);
        ASSERT_EQ(after.size(), before + 1) << c.path;
        EXPECT_EQ(after.back().app, "folder") << c.path;
        EXPECT_EQ(after.back().args, std::vector<std::string>{dir}) << c.path;
    }
    EXPECT_EQ(fm_calls().size(), std::size(cases));
}

TEST_F(ShowInFolder, NothingToShowShowsNothing) {
    start_file_manager();
    t.link(t.path("files/gone.txt"), "files/dangling.txt");
    size_t before = records().size();
    for (const std::string& text :
         {std::string(""), std::string("   "), std::string("%20%09"), t.path("files/missing.txt"),
          encode(t.path("files/missing.txt")), t.path("files") + "/%00note.txt"}) {
        EXPECT_EQ(show(text).exit_code, 1) << "[" << text << "]";
    }
    EXPECT_TRUE(fm_calls().empty());
    // A dangling link is still a name in its folder.
    EXPECT_EQ(show(t.path("files/dangling.txt")).exit_code, 0);
    EXPECT_EQ(fm_calls().size(), 1u);
    expect_nothing_started_since(before);
}

}  // namespace
