// End-to-end on Windows: the built tarvvovad-helper.exe run as a child
// process: the search on users' folders the tests build, opening files,
// refusing addresses that are not web addresses, fetching from a local
// server.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/helper/fetch_run.h"
#include "tests/helper/search_output.h"
#include "tests/support/beside_win32.h"
#include "tests/support/windows_test_support.h"

using tarv_test::ProgramResult;
using tarv_test::TempTree;

namespace {

ProgramResult run_helper(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return tarv_test::run_program(program_beside_me("tarvvovad-helper.exe"), args, env);
}

using tarv_test::csv;

ProgramResult helper_search(const std::string& scope, const std::string& query, const std::string& users_root,
                            const std::string& timeout = "60000", const std::string& cap = "12000") {
    return run_helper({"search", scope, csv(query), timeout, cap}, {{"TARVVOVAD_USERS_ROOT", users_root}});
}

tarv_test::ParsedOutput parsed(const ProgramResult& r) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    tarv_test::ParsedOutput p = tarv_test::parse_output(r.out);
    EXPECT_TRUE(p.ok) << r.out;
    return p;
}

// Names a Windows folder may hold that a command line or a script could
// stumble over.
const char* const kTrickyNames[] = {
    "tarvq plain.txt",
    "tarvq it's \"quoted\".txt",           // double quotes are not allowed: replaced below
    "tarvq \xE4\xB8\xAD\xE6\x96\x87.txt",  // 中文
    "tarvq \xF0\x9F\x8E\x89.txt",          // 🎉
    "tarvq 100% & (a^b) !x! ;,=.txt",
    "TARVQ upper.lnk",
};

std::string windows_name(std::string name) {
    for (char& c : name)
        if (c == '"') c = '\'';
    return name;
}

}  // namespace

TEST(HelperSearchWindows, TrickyNamesOnEveryDesktopComeBackExact) {
    TempTree t;
    std::vector<std::string> want;
    for (const char* user : {"alice", "Bob \xE6\xA1\x8C", ".hidden"}) {
        for (const char* name : kTrickyNames)
            want.push_back(t.file(std::string("users/") + user + "/Desktop/" + windows_name(name)));
    }
    want.push_back(t.file("users/Public/Desktop/sub folder/tarvq deep.txt"));
    // Not desktops: a shared profile's, a folder outside Desktop, a folder
    // whose name matches.
    t.file("users/Default/Desktop/tarvq default.txt");
    t.file("users/alice/Documents/tarvq not on the desktop.txt");
    t.dir("users/alice/Desktop/tarvq folder");
    for (const std::string& query : std::vector<std::string>{"tarvq", "TARVQ", "Q \xE4\xB8\xAD"}) {
        SCOPED_TRACE(query);
        const tarv_test::ParsedOutput p = parsed(helper_search("desktop", query, t.path("users")));
        EXPECT_EQ(p.marker, "__TARV_LIMITED__=0");
        std::vector<std::string> expected;
        for (const std::string& w : want)
            if (query != "Q \xE4\xB8\xAD" || w.find("\xE4\xB8\xAD") != std::string::npos) expected.push_back(w);
        // The Public desktop comes twice among the roots (as a user folder
        // and by its own name); its file is reported once.
        EXPECT_EQ(tarv_test::sorted(p.paths), tarv_test::sorted(expected));
    }
}

TEST(HelperSearchWindows, QueriesAreLiteral) {
    TempTree t;
    t.file("users/a/Desktop/tarvw-a.txt");
    t.file("users/a/Desktop/tarvw [x].txt");
    const tarv_test::ParsedOutput any = parsed(helper_search("desktop", "tarvw*", t.path("users")));
    EXPECT_TRUE(any.paths.empty());
    const tarv_test::ParsedOutput bracket = parsed(helper_search("desktop", "tarvw [x]", t.path("users")));
    EXPECT_EQ(bracket.paths, std::vector<std::string>{t.path("users/a/Desktop/tarvw [x].txt")});
}

// What lies behind a reparse point is not walked through it. Windows lets
// the test make a junction; under Wine the build's fixture made a Unix link
// (Wine shows it as a reparse point).
TEST(HelperSearchWindows, ReparsePointsAreNotFollowed) {
    TempTree t;
    std::string users;
    const std::string desk = t.dir("users/alice/Desktop");
    if (tarv_test::make_junction(t.dir("users/alice/Desktop/real"), desk + "\\tarvlink")) {
        t.file("users/alice/Desktop/real/tarvlink-behind.txt");
        users = t.path("users");
    } else {
        const char* fixture = std::getenv("TARV_REPARSE_FIXTURE");
        ASSERT_NE(fixture, nullptr) << "no junction could be made and no fixture with a link was given";
        users = tarv_test::windows_path_of(fixture) + "\\users";
    }
    const tarv_test::ParsedOutput p = parsed(helper_search("desktop", "tarvlink", users));
    EXPECT_EQ(p.paths, std::vector<std::string>{users + "\\alice\\Desktop\\real\\tarvlink-behind.txt"});
}

TEST(HelperSearchWindows, SystemScopeWalksTheSystemDrive) {
    TempTree t("system-scope");
    const std::string file = t.file("tarvsys-" + std::to_string(GetCurrentProcessId()) + ".txt");
    ASSERT_EQ(toupper(static_cast<unsigned char>(file[0])), 'C') << "the temporary folder is not on C:";
    const tarv_test::ParsedOutput p =
        parsed(helper_search("system", "tarvsys-" + std::to_string(GetCurrentProcessId()), t.path("none")));
    ASSERT_EQ(p.paths.size(), 1u) << p.marker;
    // The same file, named from the drive's root (C:\), whatever the
    // letter case of the folders on the way.
    EXPECT_EQ(CompareStringOrdinal(tarv_test::wide(p.paths[0]).c_str(), -1, tarv_test::wide(file).c_str(), -1, TRUE),
              CSTR_EQUAL)
        << p.paths[0] << " vs " << file;
    EXPECT_EQ(p.paths[0].substr(0, 3), "C:\\");
}

TEST(HelperSearchWindows, BlankQueriesPrintNothingAndLimitsMark) {
    TempTree t;
    for (int i = 0; i < 5; ++i) t.file("users/a/Desktop/tarvl" + std::to_string(i));
    for (const std::string& blank : std::vector<std::string>{"", " ", "\xE3\x80\x80"}) {
        const ProgramResult r = helper_search("desktop", blank, t.path("users"));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
    }
    const tarv_test::ParsedOutput capped = parsed(helper_search("desktop", "tarvl", t.path("users"), "60000", "2"));
    EXPECT_EQ(capped.paths.size(), 2u);
    EXPECT_EQ(capped.marker, "__TARV_LIMITED__=1");
}

TEST(HelperCommandLineWindows, UsageErrorsAndHelp) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"nothing"},
                                               {"search", "desktop"},
                                               {"search", "desktop", "1,x", "10", "10"},
                                               {"open"},
                                               {"fetch", "x"}}) {
        const ProgramResult r = run_helper(args);
        EXPECT_EQ(r.exit_code, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find("usage: tarvvovad-helper"), std::string::npos) << r.err;
    }
    const ProgramResult help = run_helper({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("open-url"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

// Percent-encodes every byte but the unreserved ones, as the search does.
std::string encoded(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool wait_for_file(const std::string& path) {
    for (int i = 0; i < 3000; ++i) {
        if (GetFileAttributesW(tarv_test::wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(10);
    }
    return false;
}

// A batch file opened from the shell runs in its own folder: it leaves a
// file there that names its folder.
TEST(HelperOpenWindows, FilesAreHandedToTheShellAndProgramsRunInTheirFolder) {
    TempTree t;
    const std::string folder = t.dir("it's 100% & (x) \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\x89");
    struct Case {
        const char* name;
        bool encode;
    } cases[] = {{"plain.cmd", false}, {"encoded text.cmd", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = t.file(folder.substr(t.root().size() + 1) + "\\" + c.name,
                                          "@echo off\r\ncd > ran-" + std::string(c.encode ? "e" : "p") + ".txt\r\n");
        const ProgramResult r = run_helper({"open", c.encode ? encoded(script) : script});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::string marker = folder + "\\ran-" + (c.encode ? "e" : "p") + ".txt";
        EXPECT_TRUE(wait_for_file(marker)) << marker;
    }
}

bool key_exists(HKEY root, const std::wstring& subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::wstring default_value(HKEY root, const std::wstring& subkey) {
    wchar_t value[256];
    DWORD size = sizeof value;
    if (RegGetValueW(root, subkey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return L"";
    return value;
}

void set_value(HKEY root, const std::wstring& subkey, const std::wstring& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// .reg files associated as on Windows: "open" imports them into the registry
// (here without even the question), "edit" is a stand-in for Notepad that
// notes which file it got. The user's classes where the shell reads them
// (Windows), else the machine's (Wine 8 does not merge the user's classes).
// Undone at the end.
class RegFileAssociation {
public:
    explicit RegFileAssociation(const std::string& edit_command)
        : prog_id_(L"TarvTest.regfile." + std::to_wstring(GetCurrentProcessId())) {
        root_ = HKEY_CURRENT_USER;
        base_ = L"Software\\Classes\\";
        set_value(root_, base_ + L".reg", prog_id_);
        if (default_value(HKEY_CLASSES_ROOT, L".reg") != prog_id_) {
            RegDeleteTreeW(root_, (base_ + L".reg").c_str());
            root_ = HKEY_CLASSES_ROOT;
            base_ = L"";
            set_value(root_, L".reg", prog_id_);
        }
        set_value(root_, base_ + prog_id_ + L"\\shell\\open\\command", L"regedit.exe /s \"%1\"");
        if (!edit_command.empty())
            set_value(root_, base_ + prog_id_ + L"\\shell\\edit\\command", tarv_test::wide(edit_command));
    }
    ~RegFileAssociation() {
        RegDeleteTreeW(root_, (base_ + prog_id_).c_str());
        RegDeleteTreeW(root_, (base_ + L".reg").c_str());
    }

private:
    std::wstring prog_id_;
    HKEY root_;
    std::wstring base_;
};

std::string reg_file_text(const std::wstring& key) {
    return "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + wide_to_utf8(key) +
           "]\r\n\"ran\"=\"yes\"\r\n";
}

// 打开 on a .reg file must not import it: it opens for reading (its "edit"
// verb; without one it is shown in its folder, which is not tried here:
// Wine's Explorer window stays and holds this test's pipes). Scripts Windows
// runs when they are opened are runnable kinds: a .vbs runs.
TEST(HelperOpenWindows, RegFilesOpenForReadingAndScriptsRun) {
    TempTree t;
    const std::wstring imported = L"Software\\TarvTestImported" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, imported.c_str());
    const std::string edited = t.path("edited.txt");
    const std::string editor = t.file("editor.cmd", "@echo off\r\necho %~1> \"" + edited + "\"\r\n");
    {
        RegFileAssociation association("\"" + editor + "\" \"%1\"");
        // The association imports when a .reg file is opened by its default
        // verb: what the helper must never do.
        const std::string control = t.file("control.reg", reg_file_text(imported + L"Control"));
        const std::string opener = t.file("control.cmd", "@start /wait \"\" \"" + control + "\"\r\n");
        const ProgramResult opened = tarv_test::run_program("C:\\windows\\system32\\cmd.exe", {"/c", opener});
        EXPECT_EQ(opened.exit_code, 0) << opened.err;
        EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, imported + L"Control")) << "the stand-in association does not import";
        RegDeleteTreeW(HKEY_CURRENT_USER, (imported + L"Control").c_str());

        const std::string settings = t.file("settings.reg", reg_file_text(imported));
        const ProgramResult r = run_helper({"open", encoded(settings)});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The stand-in editor writes the name once it has made the file.
        std::string got;
        for (int i = 0; i < 3000 && got.find('\n') == std::string::npos; ++i) {
            got = tarv_test::read_whole_file(tarv_test::wide(edited));
            Sleep(10);
        }
        EXPECT_EQ(got.substr(0, got.find_last_not_of("\r\n ") + 1), settings);
    }
    Sleep(500);
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, imported)) << "a .reg file was imported";
    RegDeleteTreeW(HKEY_CURRENT_USER, imported.c_str());

    const std::string ran = t.path("vbs ran.txt");
    const std::string script = t.file(
        "hello.vbs", "CreateObject(\"Scripting.FileSystemObject\").CreateTextFile(\"" + ran + "\", True).Close\r\n");
    const ProgramResult r = run_helper({"open", encoded(script)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(wait_for_file(ran)) << ran;
}

TEST(HelperOpenWindows, NothingToOpenFails) {
    TempTree t;
    // A decoded NUL must not cut the path down to a program that exists.
    const std::string cut = t.file("cut.cmd", "@echo off\r\n") + "%00x";
    for (const std::string& text :
         std::vector<std::string>{"", "   ", t.path("missing.txt"), encoded(t.path("gone")), cut}) {
        EXPECT_EQ(run_helper({"open", text}).exit_code, 1) << text;
        EXPECT_EQ(run_helper({"show-in-folder", text}).exit_code, 1) << text;
    }
}

// The bar reads why an opening failed from the helper's standard output:
// one line, in a few words.
TEST(HelperOpenWindows, AFailedOpeningTellsTheBarWhy) {
    TempTree t;
    const ProgramResult gone = run_helper({"open", t.path("missing.txt")});
    EXPECT_EQ(gone.exit_code, 1);
    EXPECT_EQ(gone.out, "\xE6\x96\x87\xE4\xBB\xB6\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8\xE3\x80\x82\n");  // 文件不存在。
    const ProgramResult blank = run_helper({"open", "   "});
    EXPECT_EQ(blank.exit_code, 1);
    EXPECT_EQ(std::count(blank.out.begin(), blank.out.end(), '\n'), 1) << blank.out;
}

TEST(HelperOpenWindows, OnlyWebAddressesAreOpenedAsAddresses) {
    TempTree t;
    const std::string program = t.file("never.cmd", "@echo off\r\necho ran > \"" + t.path("ran.txt") + "\"\r\n");
    for (const std::string& url :
         std::vector<std::string>{program, "file:///" + program, "javascript:alert(1)", "ftp://127.0.0.1/", ""}) {
        EXPECT_EQ(run_helper({"open-url", url}).exit_code, 1) << url;
    }
    Sleep(200);
    EXPECT_EQ(GetFileAttributesW(tarv_test::wide(t.path("ran.txt")).c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---------------------------------------------------------------------------
// Fetching
// ---------------------------------------------------------------------------

static ProgramResult fetch(const std::string& url, const std::string& timeout_s) {
    return run_helper({"fetch", url, timeout_s});
}

// The table both platforms share is fetch_e2e_test.cpp.
namespace tarv_test {

FetchRun run_fetch(const std::string& url, const std::string& timeout_s) {
    const ProgramResult r = fetch(url, timeout_s);
    return {r.exit_code, r.out, r.err};
}

const char* const kLocalFileUrl = "file:///C:/windows/win.ini";

}  // namespace tarv_test

TEST(HelperFetchWindows, OnlyWebAddressesAreFetched) {
    TempTree t;
    const std::string file = t.file("info.json", "{\"version\":\"9.9\"}");
    for (const std::string& url :
         std::vector<std::string>{"file:///" + file, "FILE:///" + file, "dict://127.0.0.1:1/", ""}) {
        const ProgramResult r = fetch(url, "1");
        EXPECT_EQ(r.exit_code, 1) << url;
        EXPECT_EQ(r.out, "") << url;
    }
}
