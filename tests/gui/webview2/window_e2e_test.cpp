// tarvvovad.exe's window with the stand-in as the installed runtime: the
// page served at our address, the bridge, a page that never leaves, a
// renderer or browser that ends, and Alt+F4. One program start serves every
// check of the window (a start under Wine costs seconds); the events come
// from this process through the stand-in's command channel. --quit ends a
// running program. Without a runtime: --check-webview says so, and the
// window mode tells the user in a message box and ends with 1.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "tests/gui/webview2/support.h"
#include "tests/support/http_test_server.h"

// After windows.h, which support.h includes.
#include <tlhelp32.h>

namespace {

// The command line speaks the display language (Wine takes it from the
// Unix locale it runs under); the window stays Chinese.
const char* cli_words(const char* chinese, const char* english) {
    // PRIMARYLANGID drops the regional part, so Simplified and Traditional Chinese systems both
    // pick the Chinese words and every other language gets the English ones.
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? chinese : english;
}

using namespace webview_test;
using tarv_test::TempTree;

using Line = std::vector<std::string>;

// The .invalid domain is reserved and never resolves, so a page at this address cannot come from
// the network. Log fields are compared as whole strings, so the final slash matters.
constexpr char kPage[] = "https://tarvvovad.invalid/";
constexpr char kVersion[] = "122.0.2365.52";

std::string program() { return tarv_test::windows_path_of(TARV_PROGRAM); }

// Reads in binary so that line endings arrive unchanged. A file that cannot be opened gives an
// empty string, not an error.
std::string source_text(const char* relative) {
    std::ifstream in(tarv_test::windows_path_of(std::string(TARV_SOURCE_DIR) + "/" + relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts the log lines whose first fields equal the prefix. The one-field prefix ExecuteScript
// counts every script, while a longer prefix also fixes the address or the outcome. The size check
// comes first because std::equal would otherwise read past the end of a shorter line.
size_t count(const std::vector<Line>& lines, const Line& prefix) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const Line& l) {
        return l.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), l.begin());
    }));
}

// Polls until done() holds, the time is up or the process has ended, so a crashed program fails a
// test at once instead of after 30 s.
bool wait_for(const std::function<bool()>& done, HANDLE process, DWORD ms = 30000) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (!done()) {
        // The wait on the process doubles as the 20 ms pause between polls. done() is asked once
        // more before giving up, because the program may have written the awaited line just before
        // it ended.
        if (GetTickCount64() > end || WaitForSingleObject(process, 20) != WAIT_TIMEOUT) return done();
    }
    return true;
}

// A started program whose standard streams go to a file.
struct Started {
    // A null hProcess is the sign that the start failed. The tests assert on it before they use
    // the other members.
    PROCESS_INFORMATION pi{};
    std::string out_path;

    Started(const TempTree& tree, const std::vector<std::string>& args) : out_path(tree.path("program.out")) {
        // The handle must be inheritable, and CreateProcessW must be told to inherit, or the child
        // could not write to the file.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // Sharing for reading lets printed() look at the output while the program still has the
        // file open.
        HANDLE out = CreateFileW(utf8_to_wide(out_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = out;
        si.hStdError = out;
        // The program name goes first on the line and no separate application name is passed, so
        // Windows takes the program from this text and a path with spaces needs the quoting.
        // CreateProcessW may write into the buffer, hence a string of our own rather than a
        // constant.
        std::wstring line = tarv_test::quote_argument(utf8_to_wide(program()));
        for (const std::string& a : args) line += L" " + tarv_test::quote_argument(utf8_to_wide(a));
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) pi = {};
        // The child holds its own copy of the handle by now. This one is closed whether or not the
        // start succeeded.
        CloseHandle(out);
        if (pi.hThread) CloseHandle(pi.hThread);
    }
    // Ends a program that a failed assertion left running, so that it does not stay behind and
    // disturb the next test. A program that has already ended only has its handle closed.
    ~Started() {
        if (!pi.hProcess) return;
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 9);
        CloseHandle(pi.hProcess);
    }
    // The exit status once it ended within ms, else -1.
    int ended(DWORD ms) const {
        DWORD code = 0;
        // The wait has to come first: for a running process GetExitCodeProcess succeeds too and
        // reports STILL_ACTIVE, which would look like a real status. With ms at 0 this only asks
        // whether the program has ended.
        if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0 || !GetExitCodeProcess(pi.hProcess, &code)) return -1;
        return static_cast<int>(code);
    }
    std::string printed() const {
        std::ifstream in(out_path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int send(const std::vector<std::string>& fields) const { return stand_in_send(pi.dwProcessId, fields); }
};

// The handle is not closed by this type. Whoever receives the list from descendants() must close
// each one.
struct Descendant {
    HANDLE handle;
    std::string name;
};

// The processes started, directly or further down, by the process with id
// root, each opened for waiting on its end.
std::vector<Descendant> descendants(DWORD root) {
    struct Entry {
        DWORD process, parent;
        std::string name;
    };
    std::vector<Entry> parent_of;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return {};
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        parent_of.push_back({entry.th32ProcessID, entry.th32ParentProcessID, wide_to_utf8(entry.szExeFile)});
    CloseHandle(snapshot);
    // These pointers point into parent_of, which must not grow from here on.
    std::vector<const Entry*> found;
    const auto seen = [&](DWORD id) {
        return id == root || std::any_of(found.begin(), found.end(), [id](const Entry* e) { return e->process == id; });
    };
    // The snapshot need not list parents before their children, so passes repeat until one adds
    // nothing. With root 10 and the entries 30 (parent 20) and 20 (parent 10), the first pass
    // finds 20, the second finds 30, and the third finds nothing and ends the loop. SIZE_MAX
    // forces the first pass while found is still empty.
    for (size_t before = SIZE_MAX; before != found.size();) {
        before = found.size();
        for (const Entry& e : parent_of)
            if (seen(e.parent) && !seen(e.process)) found.push_back(&e);
    }
    std::vector<Descendant> opened;
    // A process that ended since the snapshot, or that may not be opened, is left out. An open
    // handle keeps referring to the same process even after it ends, so the id cannot be mistaken
    // for a newer one.
    for (const Entry* e : found)
        if (HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, e->process)) opened.push_back({h, e->name});
    return opened;
}

// Removes the runtime's registration for the machine and for the user around each test. A key left
// by an aborted run would otherwise give a runtime to the test that needs none.
class WindowProgram : public ::testing::Test {
protected:
    void SetUp() override { clear_registrations(); }
    void TearDown() override { clear_registrations(); }
    static void clear_registrations() {
        Registration::remove_key(HKEY_LOCAL_MACHINE, kWebViewClientStateKey);
        Registration::remove_key(HKEY_CURRENT_USER, kWebViewClientStateKey);
    }
    TempTree tree_{"webview-window"};
};

// The blocks share one running program and build on each other: the page loads are counted over
// the whole log, and new_lines() takes up where the previous block stopped. Moving or removing a
// block changes the numbers the later ones expect.
TEST_F(WindowProgram, ServesItsPageKeepsItAndHearsOnlyIt) {
    Registration runtime(HKEY_CURRENT_USER, kWebViewClientStateKey,
                         utf8_to_wide(make_runtime_folder(tree_.path("runtimes"), kVersion)));
    StandInLog log(tree_);
    // An update server that answers only after a minute: an update check
    // keeps a helper at work for as long as the test needs one.
    tarv_test::TestServer slow_server({{"/", {{200, "{}", "", 60000}}}});
    // A child copies the environment when it is created, so the variable is needed only around the
    // start. Removing it afterwards keeps it from programs started later.
    SetEnvironmentVariableW(L"TARVVOVAD_SITE_URL", utf8_to_wide(slow_server.url("/")).c_str());
    Started app(tree_, {});
    SetEnvironmentVariableW(L"TARVVOVAD_SITE_URL", nullptr);
    ASSERT_TRUE(app.pi.hProcess);
    // Makes a condition for wait_for. The count covers the whole log: 1 after the start, 2 after
    // the new web view, then 3 and 4 after the reloads. The inner lambda copies times because it
    // outlives this call.
    const auto loaded = [&](size_t times) {
        return [&, times] { return count(log.lines(), {"NavigationCompleted", kPage, "1"}) >= times; };
    };
    ASSERT_TRUE(wait_for(loaded(1), app.pi.hProcess)) << app.printed();

    {
        SCOPED_TRACE("the page at our address, with the page's bytes");
        const Line response = log.find({"WebResourceResponse", kPage});
        // The checks below index fields 2 (status), 4 (headers) and 5 (body), so a missing or
        // short line has to stop the test here.
        ASSERT_GE(response.size(), 6u);
        EXPECT_EQ(response[2], "200");
        EXPECT_NE(response[4].find("Content-Type: text/html; charset=utf-8"), std::string::npos) << response[4];
        const std::string page = source_text("page/index.html");
        const std::string& body = response[5];
        EXPECT_EQ(body.substr(0, 15), "<!DOCTYPE html>");
        // The served page is the built-in one (the program fills in its
        // build stamp and desktops, so the ends are compared).
        EXPECT_NE(body.find("请输入关键字后点击“搜索”或按 Enter。"), std::string::npos);
        // Compares the last 7 characters before the page's trailing line breaks, plus one newline,
        // with the last 8 of the body. If the last such character is at index 99, substr(93, 7)
        // takes 93 to 99. The source file may thus end in CRLF or LF, but the served page must end
        // in a single LF.
        EXPECT_EQ(body.substr(body.size() - 8), page.substr(page.find_last_not_of("\r\n") - 6, 7) + "\n")
            << body.substr(body.size() - 40);
        EXPECT_EQ(log.find({"AddWebResourceRequestedFilter"}),
                  (Line{"AddWebResourceRequestedFilter", "https://tarvvovad.invalid/*", "0"}));
        EXPECT_EQ(log.find({"Navigate"}), (Line{"Navigate", kPage}));
    }
    {
        SCOPED_TRACE("the bridge script, the same text as on Linux");
        std::string bridge = source_text("gui/bridge.js");
        // The script's source carries a %d that the program fills in before it registers the
        // script, and here it must have become 1.
        bridge.replace(bridge.find("%d"), 2, "1");
        EXPECT_EQ(log.find({"AddScriptToExecuteOnDocumentCreated"}),
                  (Line{"AddScriptToExecuteOnDocumentCreated", bridge}));
    }
    {
        SCOPED_TRACE("settings");
        for (const char* off : {"put_AreDevToolsEnabled", "put_AreDefaultContextMenusEnabled", "put_IsStatusBarEnabled",
                                "put_IsZoomControlEnabled", "put_AreHostObjectsAllowed",
                                "put_AreBrowserAcceleratorKeysEnabled", "put_IsPinchZoomEnabled"}) {
            EXPECT_EQ(log.find({off}), (Line{off, "0"})) << off;
        }
    }
    // Drops what the start logged, so that the next call returns only what the messages below
    // cause.
    log.new_lines();
    {
        SCOPED_TRACE("a call from our page runs its handler; the reply goes back as a script");
        ASSERT_EQ(app.send({"web-message", kPage, "__call__:hideToTray:c1:[]"}), 1);
        // A fragment does not make it another page, so this call must be heard. Its unknown
        // function name must bring an error reply rather than silence.
        ASSERT_EQ(app.send({"web-message", "https://tarvvovad.invalid/#results", "__call__:nothingHere:c2:[]"}), 1);
        const std::vector<Line> fresh = log.new_lines();
        // The call id from the message, c1, comes back as the key of the waiting callback. The &&
        // guards make the script do nothing when the page no longer has that callback.
        const Line hidden{"ExecuteScript",
                          "window.__tarvCallResults && window.__tarvCallResults['c1'] && "
                          "window.__tarvCallResults['c1']({\"hidden\": true, \"ok\": true});"};
        const Line not_found{"ExecuteScript",
                             "window.__tarvCallResults && window.__tarvCallResults['c2'] && "
                             "window.__tarvCallResults['c2']({\"error\":\"Function not found: nothingHere\"});"};
        std::string seen;
        for (const Line& l : fresh) seen += l[0] + " " + (l.size() > 1 ? l[1] : "") + "\n";
        SCOPED_TRACE(seen);
        EXPECT_EQ(count(fresh, hidden), 1u);
        EXPECT_EQ(count(fresh, not_found), 1u);
        // The handler hid the window (minimised: no tray under the null display).
        EXPECT_EQ(count(fresh, {"put_IsVisible", "0"}), 1u);
    }
    {
        SCOPED_TRACE("the same from another address or a frame's: not heard");
        // Each address misses in its own way: another host, our host as the start of a longer
        // name, http instead of https, another path on our host, and no host at all.
        for (const char* source :
             {"https://evil.example/", "https://tarvvovad.invalid.evil.example/", "http://tarvvovad.invalid/",
              "https://tarvvovad.invalid/frame.html", "about:blank"}) {
            ASSERT_EQ(app.send({"web-message", source, "__call__:hideToTray:c3:[]"}), 1) << source;
            // An unknown function would be answered with an error if it were heard, so the absence
            // of any ExecuteScript line below shows that neither call got through.
            ASSERT_EQ(app.send({"web-message", source, "__call__:nothingHere:c4:[]"}), 1) << source;
        }
        // This one comes from our own page but is JSON rather than a string, and it must bring no
        // reply either.
        ASSERT_EQ(app.send({"web-message-json", kPage, "{\"a\":1}"}), 1);
        const std::vector<Line> fresh = log.new_lines();
        EXPECT_EQ(count(fresh, {"ExecuteScript"}), 0u);
    }
    {
        SCOPED_TRACE("the page never leaves");
        ASSERT_EQ(app.send({"navigate", "https://evil.example/"}), 1);
        ASSERT_EQ(app.send({"navigate", kPage}), 1);  // a reload the page starts
        ASSERT_EQ(app.send({"frame-navigate", "https://evil.example/frame"}), 1);
        ASSERT_EQ(app.send({"new-window", "https://evil.example/popup"}), 1);
        const std::vector<Line> fresh = log.new_lines();
        EXPECT_EQ(count(fresh, {"NavigationStarting", "https://evil.example/", "cancelled"}), 1u);
        EXPECT_EQ(count(fresh, {"NavigationStarting", kPage, "cancelled"}), 1u);
        EXPECT_EQ(count(fresh, {"FrameNavigationStarting", "https://evil.example/frame", "cancelled"}), 1u);
        EXPECT_EQ(count(fresh, {"NewWindowRequested", "https://evil.example/popup", "handled"}), 1u);
        // Makes sure the same navigation was not also let through in a second event.
        EXPECT_EQ(count(fresh, {"NavigationStarting", "https://evil.example/", "allowed"}), 0u);
    }
    {
        SCOPED_TRACE("an ended browser brings a new web view; an ended renderer reloads, three times a minute");
        ASSERT_EQ(app.send({"process-failed", "browser-exited"}), 1);
        ASSERT_TRUE(wait_for(loaded(2), app.pi.hProcess)) << app.printed();
        // The controller is made anew after the browser ended, so there are two in total. The
        // renderer's ends below need only a reload.
        EXPECT_EQ(count(log.lines(), {"CreateCoreWebView2Controller"}), 2u);
        // The browser's end above counts towards the limit as well: it is the first, these two are
        // the second and third, and the next one is the fourth, which must not reload.
        for (size_t reload = 3; reload <= 4; ++reload) {
            ASSERT_EQ(app.send({"process-failed", "render-exited"}), 1);
            ASSERT_TRUE(wait_for(loaded(reload), app.pi.hProcess)) << reload;
        }
        ASSERT_EQ(app.send({"process-failed", "render-exited"}), 1);  // the fourth in a minute
        // An event that must not happen cannot be waited for, so a wrong reload gets half a second
        // to show up in the log before the total is checked to be still 4.
        Sleep(500);
        EXPECT_EQ(count(log.lines(), {"NavigationCompleted", kPage, "1"}), 4u);
        EXPECT_NE(app.printed().find("keep ending"), std::string::npos) << app.printed();
    }
    {
        SCOPED_TRACE("Alt+F4 in the page ends the program and the helpers it started");
        ASSERT_EQ(app.send({"web-message", kPage, "__call__:checkForUpdate:c5:[]"}), 1);
        // Once the server has the request, the fetching helper is surely running, so the list of
        // descendants taken next can include it.
        ASSERT_TRUE(wait_for([&] { return !slow_server.requests().empty(); }, app.pi.hProcess)) << app.printed();
        // Wine's own explorer.exe (desktop and tray) may be among the
        // program's descendants: only the fetch's processes are ours.
        std::vector<Descendant> helpers = descendants(app.pi.dwProcessId);
        // The names are collected before the filter, so a failure message also shows the processes
        // that were dropped.
        std::string names;
        for (const Descendant& d : helpers) names += d.name + " ";
        // remove_if calls the predicate exactly once for each element, so closing the handle
        // inside it closes each dropped handle once. The handles that stay are closed after the
        // wait below.
        helpers.erase(std::remove_if(helpers.begin(), helpers.end(),
                                     [](const Descendant& d) {
                                         const bool ours = d.name == "tarvvovad-helper.exe" || d.name == "cmd.exe";
                                         if (!ours) CloseHandle(d.handle);
                                         return !ours;
                                     }),
                      helpers.end());
        ASSERT_TRUE(std::any_of(helpers.begin(), helpers.end(),
                                [](const Descendant& d) { return d.name == "tarvvovad-helper.exe"; }))
            << "the update check's fetch was not found among: " << names;
        // 115 is VK_F4. With Alt held, Windows reports a system key instead of a plain one, and
        // that alone tells the two presses apart.
        ASSERT_EQ(app.send({"accelerator", "key-down", "115"}), 1);  // F4 alone: the page's
        ASSERT_EQ(app.send({"accelerator", "system-key-down", "115"}), 1);
        // The server answers only after 60 s, so an end within 30 s shows that the program did not
        // sit out its update check.
        EXPECT_EQ(app.ended(30000), 0) << app.printed();
        for (const Descendant& d : helpers) {
            EXPECT_EQ(WaitForSingleObject(d.handle, 10000), WAIT_OBJECT_0) << d.name << " outlived the program";
            CloseHandle(d.handle);
        }
        const std::vector<Line> all = log.lines();
        EXPECT_EQ(count(all, {"AcceleratorKeyPressed", "key-down", "115", "unhandled"}), 1u);
        EXPECT_EQ(count(all, {"AcceleratorKeyPressed", "system-key-down", "115", "handled"}), 1u);
    }
}

// tarvvovad --quit, as an installer runs it before it replaces the files:
// the running program ends, and has ended by the time --quit returns; with
// nothing running it makes no window or web view and is done.
TEST_F(WindowProgram, QuitEndsTheRunningProgramBeforeItReturns) {
    Registration runtime(HKEY_CURRENT_USER, kWebViewClientStateKey,
                         utf8_to_wide(make_runtime_folder(tree_.path("runtimes"), kVersion)));
    StandInLog log(tree_);
    // The exit status is 0 whether or not a program was running, so only the words on standard
    // error tell the two cases apart.
    const auto quit = [&](const char* want) {
        const tarv_test::ProgramResult r = tarv_test::run_program(program(), {"--quit"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
    };
    {
        SCOPED_TRACE("nothing runs");
        quit(cli_words("没有正在运行的 tarvvovad", "No tarvvovad is running."));
        EXPECT_EQ(count(log.lines(), {"CreateEnvironment"}), 0u);
    }
    Started app(tree_, {"--hidden"});
    ASSERT_TRUE(app.pi.hProcess);
    // The page must have loaded first, so that --quit meets a program that is fully up, not one
    // still starting.
    ASSERT_TRUE(wait_for(
        [&] {
            return count(log.lines(), {"NavigationCompleted", kPage, "1"}) >= 1;
        },
        app.pi.hProcess))
        << app.printed();
    {
        SCOPED_TRACE("the running program ends as its tray menu's 关闭程序 ends it");
        quit(cli_words("已关闭正在运行的 tarvvovad", "The running tarvvovad has ended."));
        // A wait of zero allows no grace period: the program must already have ended when --quit
        // returned. The status 0 checked next shows that it closed in the normal way.
        EXPECT_EQ(WaitForSingleObject(app.pi.hProcess, 0), WAIT_OBJECT_0) << "still running after --quit returned";
        EXPECT_EQ(app.ended(0), 0) << app.printed();
        // Only the program made a web view; --quit asked and waited.
        EXPECT_EQ(count(log.lines(), {"CreateEnvironment"}), 1u);
    }
    {
        SCOPED_TRACE("asked again: nothing runs any more");
        quit(cli_words("没有正在运行的 tarvvovad", "No tarvvovad is running."));
    }
}

// No Registration is made here, and SetUp has cleared both registry roots, so the program finds no
// registered runtime.
TEST_F(WindowProgram, WithoutARuntimeSaysSoAndEndsWithOne) {
    {
        SCOPED_TRACE("--check-webview");
        tarv_test::ProgramResult r = tarv_test::run_program(program(), {"--check-webview"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find(cli_words("未找到可用的 Microsoft Edge WebView2 运行时",
                                       "No usable Microsoft Edge WebView2 runtime was found")),
                  std::string::npos)
            << r.out << r.err;
    }
    {
        // A window start would stop at the message box below.
        SCOPED_TRACE("--quit needs no runtime: it opens nothing");
        tarv_test::ProgramResult r = tarv_test::run_program(program(), {"--quit"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(cli_words("没有正在运行的 tarvvovad", "No tarvvovad is running.")), std::string::npos)
            << r.err;
    }
    {
        SCOPED_TRACE("the window mode: a message box, then status 1");
        Started app(tree_, {});
        ASSERT_TRUE(app.pi.hProcess);
        HWND box = nullptr;
        // The condition also stores the window it finds in box, so the result of wait_for is not
        // needed: the assertion on box covers both the timeout and an early end of the program.
        wait_for([&] { return (box = FindWindowW(nullptr, L"tarvvovad：需要 WebView2 运行时")) != nullptr; },
                 app.pi.hProcess);
        ASSERT_NE(box, nullptr) << app.printed();
        // FindWindowW searches the whole desktop by title, so the box has to be shown to belong to
        // the program started here before it is answered.
        DWORD owner = 0;
        GetWindowThreadProcessId(box, &owner);
        EXPECT_EQ(owner, app.pi.dwProcessId);
        // "No": nothing is opened.
        PostMessageW(box, WM_COMMAND, IDNO, 0);
        EXPECT_EQ(app.ended(30000), 1) << app.printed();
    }
}

}  // namespace
