// End-to-end on Windows: the real tarvvovad.exe --search with the real
// helper beside it, on a users' folder the test builds; the paths come back
// in UTF-8, one per line. The help in the display language.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/beside_win32.h"
#include "tests/support/windows_test_support.h"

namespace {

using tarv_test::ProgramResult;
using tarv_test::TempTree;

ProgramResult tarvvovad(const std::vector<std::string>& args, const std::string& users_root) {
    return tarv_test::run_program(program_beside_me("tarvvovad.exe"), args, {{"TARVVOVAD_USERS_ROOT", users_root}});
}

// The command line speaks the display language (Wine takes it from the Unix
// locale it runs under).
bool display_chinese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE; }

// Standard output's lines (the C runtime writes text: CR LF).
std::vector<std::string> lines(const std::string& out) {
    std::vector<std::string> v;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        v.push_back(line);
        at = end + 1;
    }
    std::sort(v.begin(), v.end());
    return v;
}

TEST(SearchCommandLineWindows, FindsEveryMatchOnTheUsersDesktops) {
    TempTree t;
    std::vector<std::string> want = {
        t.file("users/alice/Desktop/tarve report.txt"),
        t.file("users/alice/Desktop/sub folder/TARVE \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\x89.txt"),  // 中文 🎉
        t.file("users/Bob/Desktop/tarve it's 100% & (x).lnk"),
        t.file("users/Public/Desktop/tarve shared.url"),
    };
    std::sort(want.begin(), want.end());
    t.file("users/alice/Documents/tarve not on the desktop.txt");
    t.file("users/Default/Desktop/tarve default profile.txt");

    const ProgramResult r = tarvvovad({"--search", "tarve"}, t.path("users"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lines(r.out), want) << r.out;
    EXPECT_NE(r.err.find(display_chinese()
                             ? "\xE6\xA1\x8C\xE9\x9D\xA2\xE5\x85\xB1\xE6\x89\xBE\xE5\x88\xB0 4 "  // 桌面共找到 4 个
                             : "Found 4 on the desktops, showing 4."),
              std::string::npos)
        << r.err;

    // A query in Chinese: one file.
    std::vector<std::string> chinese_want;
    for (const std::string& w : want)
        if (w.find("\xE4\xB8\xAD") != std::string::npos) chinese_want.push_back(w);
    const ProgramResult chinese = tarvvovad({"--search", "TarvE \xE4\xB8\xAD"}, t.path("users"));
    EXPECT_EQ(chinese.exit_code, 0) << chinese.err;
    EXPECT_EQ(lines(chinese.out), chinese_want) << chinese.out;
}

TEST(SearchCommandLineWindows, NothingFoundAndTheSystemDrive) {
    TempTree t;
    t.dir("users/alice/Desktop");
    const ProgramResult none = tarvvovad({"--search", "tarvnothing"}, t.path("users"));
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find(display_chinese() ? "\xE6\xA1\x8C\xE9\x9D\xA2\xE6\xB2\xA1\xE6\x9C\x89"  // 桌面没有
                                              : "No matching file on the desktops."),
              std::string::npos)
        << none.err;

    // The system scope walks C:\, where the temporary folder is.
    const std::string name = "tarvsys-cli-" + std::to_string(GetCurrentProcessId()) + ".txt";
    const std::string file = t.file(name);
    const ProgramResult system = tarvvovad({"--search", name, "--scope", "system"}, t.path("users"));
    EXPECT_EQ(system.exit_code, 0) << system.err;
    ASSERT_EQ(lines(system.out).size(), 1u) << system.out;
    EXPECT_EQ(CompareStringOrdinal(tarv_test::wide(lines(system.out)[0]).c_str(), -1, tarv_test::wide(file).c_str(), -1,
                                   TRUE),
              CSTR_EQUAL)
        << system.out;
}

TEST(SearchCommandLineWindows, WrongArgumentsAreUsageErrors) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--search"}, {"--search", "  "}, {"--search", "x", "--scope", "elsewhere"}, {"--bogus"}}) {
        const ProgramResult r = tarvvovad(args, "");
        EXPECT_EQ(r.exit_code, 2) << args[0];
    }
}

// tarvvovad.com, the console companion. Typed into cmd.exe, a bare
// `tarvvovad` is the .com (cmd.exe takes .COM before .EXE); cmd waits for it
// and reads its exit status, and its output comes before the next prompt.
// (cmd.exe does not wait for the window program tarvvovad.exe: its status
// reads 0 and its output would come after the prompt.) The commands come on
// cmd.exe's standard input, as typed, not from a batch file, which would
// wait for any program.
TEST(ConsoleCompanion, TypedIntoCmdItIsWaitedForAndItsStatusRead) {
    TempTree t;
    const std::string found = t.file("users/alice/Desktop/zebra \xE6\x8A\xA5\xE5\x91\x8A.txt");  // 报告
    std::string program = program_beside_me("tarvvovad.com");
    program.resize(program.size() - 4);  // the bare name, as a user types it
    const std::string typed = t.file("typed.txt", "\"" + program +
                                                      "\" --bogus 2>nul\r\n"
                                                      "echo status %ERRORLEVEL%\r\n"
                                                      "\"" +
                                                      program +
                                                      "\" --search zebra 2>nul\r\n"
                                                      "echo status %ERRORLEVEL%\r\n"
                                                      "echo after\r\n"
                                                      "exit\r\n");
    const ProgramResult r = tarv_test::run_program("C:\\windows\\system32\\cmd.exe", {},
                                                   {{"TARVVOVAD_USERS_ROOT", t.path("users")}}, typed);
    // What cmd.exe printed, its prompts and blank lines left out.
    std::vector<std::string> said;
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t prompt = line.find('>');
        if (prompt != std::string::npos && line.size() > 2 && line[1] == ':') line.erase(0, prompt + 1);
        if (!line.empty() && line.rfind("Microsoft Windows", 0) != 0) said.push_back(line);
        at = end + 1;
    }
    EXPECT_EQ(said, (std::vector<std::string>{"status 2", found, "status 0", "after"})) << r.out << r.err;
}

// In a console whose code page has no Chinese (437), the companion's text
// reads as it should, its own (a search's Chinese result) and the window
// program's it hands on (--autostart's usage, Chinese under a Chinese
// locale: ctest runs this test under zh_CN.UTF-8 too); and the console's
// code page stays as it was. The console is the test's own; what it shows
// is read back from its screen.
TEST(ConsoleCompanion, TextReadsInAConsoleOfCodePage437) {
    TempTree t;
    const std::string found = t.file("users/alice/Desktop/zebra \xE6\x8A\xA5\xE5\x91\x8A.txt");  // 报告
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    struct Detach {
        ~Detach() { FreeConsole(); }
    } detach;
    ASSERT_TRUE(SetConsoleOutputCP(437));
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, OPEN_EXISTING, 0, nullptr);
    HANDLE keys = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    ASSERT_NE(keys, INVALID_HANDLE_VALUE);
    // Wide enough that no line wraps.
    SetConsoleScreenBufferSize(screen, COORD{400, 60});

    // The companion with the console as its streams, as cmd.exe starts it.
    auto companion = [&](const std::wstring& args) -> DWORD {
        std::wstring line = tarv_test::quote_argument(tarv_test::wide(program_beside_me("tarvvovad.com"))) + args;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = keys;
        si.hStdOutput = screen;
        si.hStdError = screen;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 98;
        DWORD status = 99;
        if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &status);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        return status;
    };
    SetEnvironmentVariableW(L"TARVVOVAD_USERS_ROOT", tarv_test::wide(t.path("users")).c_str());
    EXPECT_EQ(companion(L" --search zebra"), 0u);
    SetEnvironmentVariableW(L"TARVVOVAD_USERS_ROOT", nullptr);
    EXPECT_EQ(companion(L" --autostart"), 2u);

    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
    std::vector<std::string> shown;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &got);
        row.resize(got);
        while (!row.empty() && row.back() == L' ') row.pop_back();
        if (!row.empty()) shown.push_back(wide_to_utf8(row));
    }
    EXPECT_EQ(GetConsoleOutputCP(), 437u);
    CloseHandle(screen);
    CloseHandle(keys);
    const bool chinese = display_chinese();
    const std::string summary = chinese
                                    ? "\xE6\xA1\x8C\xE9\x9D\xA2\xE5\x85\xB1\xE6\x89\xBE\xE5\x88\xB0 1 "  // 桌面共找到 1
                                    : "Found 1 on the desktops, showing 1.";
    const std::string usage = chinese ? "\xE7\x94\xA8\xE6\xB3\x95\xEF\xBC\x9Atarvvovad --autostart on|off"  // 用法：
                                      : "usage: tarvvovad --autostart on|off";
    ASSERT_EQ(shown.size(), 3u) << testing::PrintToString(shown);
    EXPECT_EQ(shown[0], found);
    EXPECT_EQ(shown[1].rfind(summary, 0), 0u) << shown[1];
    EXPECT_EQ(shown[2], usage);
}

// --help in the display language. Wine takes it from the Unix locale it runs
// under, and the program inherits it: ctest runs this test once under C
// and once under zh_CN.UTF-8 and says which in TARV_TEST_HELP_LANGUAGE.
TEST(SearchCommandLineWindows, HelpInTheDisplayLanguage) {
    const char* language = std::getenv("TARV_TEST_HELP_LANGUAGE");
    if (!language) GTEST_SKIP() << "run as app_e2e_help_en and app_e2e_help_zh, which set the locale";
    const bool chinese = std::string(language) == "zh";
    ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE, chinese) << "the locale was not taken";

    const ProgramResult r = tarv_test::run_program(program_beside_me("tarvvovad.exe"), {"--help"});
    EXPECT_EQ(r.exit_code, 0);
    const bool usage_in_chinese = r.out.find("\xE7\x94\xA8\xE6\xB3\x95\xEF\xBC\x9A") != std::string::npos;  // 用法：
    EXPECT_EQ(usage_in_chinese, chinese) << r.out;
    EXPECT_EQ(r.out.find("Usage:") != std::string::npos, !chinese) << r.out;
    EXPECT_NE(r.out.find("--print0"), std::string::npos) << r.out;

    // The command line's other texts in the same language.
    TempTree t;
    t.file("users/alice/Desktop/tarvlang one.txt");
    const std::string version = "tarvvovad 1.0.0";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string chinese, english;  // the start of standard error (for --version and --check-webview, output)
        std::string site_url = "";     // TARVVOVAD_SITE_URL, when not empty
    } cases[] = {
        {{"--bogus"},
         2,
         "tarvvovad: \xE6\x9C\xAA\xE7\x9F\xA5\xE5\x8F\x82\xE6\x95\xB0\xEF\xBC\x9A--bogus",  // 未知参数：
         "tarvvovad: unknown argument: --bogus\r\nusage: tarvvovad --search QUERY"},
        {{"--search", "  "},
         2,
         "tarvvovad: \xE6\x90\x9C\xE7\xB4\xA2",  // 搜索
         "tarvvovad: the query is empty.\r\n"},
        {{"--search", "tarvlang"},
         0,
         "\xE6\xA1\x8C\xE9\x9D\xA2\xE5\x85\xB1\xE6\x89\xBE\xE5\x88\xB0 1 ",  // 桌面共找到 1
         "Found 1 on the desktops, showing 1.\r\n"},
        {{"--version"}, 0, version + "\xEF\xBC\x88", version + " (build " TARV_BUILD_STAMP ")\r\n"},  // （
        {{"-V"}, 0, version + "\xEF\xBC\x88", version + " (build " TARV_BUILD_STAMP ")\r\n"},
        {{"--autostart"},
         2,
         "\xE7\x94\xA8\xE6\xB3\x95\xEF\xBC\x9Atarvvovad --autostart",  // 用法：
         "usage: tarvvovad --autostart on|off\r\n"},
        // No web view runtime under Wine.
        {{"--check-webview"},
         1,
         "\xE6\x9C\xAA\xE6\x89\xBE\xE5\x88\xB0\xE5\x8F\xAF\xE7\x94\xA8\xE7\x9A\x84 Microsoft Edge WebView2 ",  // 未找到可用的
         "No usable Microsoft Edge WebView2 runtime was found:\r\n- no WebView2Loader.dll beside the program ("},
        // A refused update server is told of before the reply.
        {{"-V"},
         0,
         "tarvvovad: \xE5\xB7\xB2\xE5\xBF\xBD\xE7\x95\xA5 TARVVOVAD_SITE_URL=http://mirror.example.net/",  // 已忽略
         "tarvvovad: ignored TARVVOVAD_SITE_URL=http://mirror.example.net/: ",
         "http://mirror.example.net/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.site_url);
        std::map<std::string, std::string> env{{"TARVVOVAD_USERS_ROOT", t.path("users")}};
        if (!c.site_url.empty()) env["TARVVOVAD_SITE_URL"] = c.site_url;
        const ProgramResult run = tarv_test::run_program(program_beside_me("tarvvovad.exe"), c.args, env);
        EXPECT_EQ(run.exit_code, c.status) << run.err;
        const bool on_output =
            c.site_url.empty() && (c.args[0] == "--version" || c.args[0] == "-V" || c.args[0] == "--check-webview");
        const std::string& said = on_output ? run.out : run.err;
        const std::string& want = chinese ? c.chinese : c.english;
        EXPECT_EQ(said.substr(0, want.size()), want) << said;
        if (!chinese) {
            EXPECT_TRUE(std::all_of(run.err.begin(), run.err.end(), [](char ch) { return (ch & 0x80) == 0; }))
                << run.err;
        }
    }
}

// A reader that stops reading ends the search quietly, with 141 as on
// Linux: the test reads the first line, then closes its end of the pipe.
TEST(SearchCommandLineWindows, AReaderThatStopsReadingEndsTheSearchQuietly) {
    TempTree t;
    // More than a pipe holds, so that the program is still writing when the
    // reader goes.
    const std::string padding(120, 'p');
    for (int i = 0; i < 1000; ++i) t.file("users/zed/Desktop/tarvpipe " + padding + " " + std::to_string(i) + ".txt");

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    ASSERT_TRUE(CreatePipe(&out_read, &out_write, &sa, 0));
    ASSERT_TRUE(CreatePipe(&err_read, &err_write, &sa, 0));
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    std::wstring env_block;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) env_block += std::wstring(p) + L'\0';
        FreeEnvironmentStringsW(block);
    }
    env_block += L"TARVVOVAD_USERS_ROOT=" + tarv_test::wide(t.path("users")) + L'\0';
    env_block += L'\0';
    std::wstring line =
        tarv_test::quote_argument(tarv_test::wide(program_beside_me("tarvvovad.exe"))) + L" --search tarvpipe";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in;
    si.hStdOutput = out_write;
    si.hStdError = err_write;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                               CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env_block.data(), nullptr, &si, &pi));
    CloseHandle(out_write);
    CloseHandle(err_write);
    CloseHandle(null_in);
    std::string first;
    char buf[256];
    DWORD n = 0;
    while (first.find('\n') == std::string::npos && ReadFile(out_read, buf, sizeof buf, &n, nullptr) && n > 0)
        first.append(buf, n);
    CloseHandle(out_read);
    std::string err;
    while (ReadFile(err_read, buf, sizeof buf, &n, nullptr) && n > 0) err.append(buf, n);
    CloseHandle(err_read);
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD status = 0;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_NE(first.find("tarvpipe " + padding), std::string::npos) << first;
    EXPECT_EQ(status, 141u) << err;
    EXPECT_EQ(err, "");
}

}  // namespace
