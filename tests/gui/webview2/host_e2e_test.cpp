// The loader in a program of its own (webview_test_host, copied into a
// folder of the test's own), with the runtime's real registration: what
// `--check-webview` will print, which library it uses, and a web view whose
// events come from this process through the stand-in's command channel.
// These tests write the runtime's registration of the Wine prefix, so they
// hold the lock webview_runtime_registration (no test that reads it runs
// meanwhile) and remove it again.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>

#include "tests/gui/webview2/support.h"
#include "tests/support/beside_win32.h"

namespace {

using namespace webview_test;
using tarv_test::TempTree;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string read_file(const std::string& path) { return tarv_test::read_whole_file(utf8_to_wide(path)); }

constexpr char kVersion[] = "122.0.2365.52";

class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        clear_registrations();
        host_ = tree_.dir("program") + "\\webview_test_host.exe";
        ASSERT_TRUE(CopyFileW(utf8_to_wide(program_beside_me("webview_test_host.exe")).c_str(),
                              utf8_to_wide(host_).c_str(), FALSE));
        runtime_folder_ = make_runtime_folder(tree_.path("runtimes"), kVersion);
    }
    void TearDown() override { clear_registrations(); }
    static void clear_registrations() {
        Registration::remove_key(HKEY_LOCAL_MACHINE, kWebViewClientStateKey);
        Registration::remove_key(HKEY_CURRENT_USER, kWebViewClientStateKey);
    }
    void register_runtime(HKEY root) {
        registrations_.push_back(
            std::make_unique<Registration>(root, kWebViewClientStateKey, utf8_to_wide(runtime_folder_)));
    }

    TempTree tree_{"webview-e2e"};
    std::string host_;
    std::string runtime_folder_;
    std::vector<std::unique_ptr<Registration>> registrations_;
};

struct CheckCase {
    const char* name;
    bool loader_beside, machine, user;
    int exit_code;
    std::vector<std::string> says;  // {folder} stands for the runtime's folder
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class HostCheck : public HostProgram, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(HostCheck, SaysWhichRuntimeItFound) {
    const CheckCase& c = GetParam();
    if (c.loader_beside) place_stand_in(tree_.path("program"), L"WebView2Loader.dll");
    if (c.machine) register_runtime(HKEY_LOCAL_MACHINE);
    if (c.user) register_runtime(HKEY_CURRENT_USER);
    tarv_test::ProgramResult r = tarv_test::run_program(host_, {"check"});
    std::erase(r.out, '\r');  // standard output is in text mode
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.exit_code, c.exit_code);
    for (std::string part : c.says) {
        const size_t at = part.find("{folder}");
        if (at != std::string::npos) part.replace(at, 8, runtime_folder_);
        EXPECT_TRUE(contains(r.out, part)) << part;
    }
}

const std::string kKey = wide_to_utf8(kWebViewClientStateKey);

INSTANTIATE_TEST_SUITE_P(
    Registrations, HostCheck,
    ::testing::Values(
        CheckCase{
            "none",
            false,
            false,
            false,
            1,
            {"未找到可用的 Microsoft Edge WebView2 运行时：\n- 程序旁没有 WebView2Loader.dll",
             "- HKEY_LOCAL_MACHINE\\" + kKey + "（32 位视图）：没有登记 EBWebView\n",
             "- HKEY_CURRENT_USER\\" + kKey + "（32 位视图）：没有登记 EBWebView\n",
             "请安装 Microsoft Edge WebView2 运行时：https://developer.microsoft.com/microsoft-edge/webview2/\n"}},
        CheckCase{"machine",
                  false,
                  true,
                  false,
                  0,
                  {std::string("Microsoft Edge WebView2 运行时 ") + kVersion +
                   "\n文件夹：{folder}\n登记于：HKEY_LOCAL_MACHINE\\" + kKey + "（32 位视图）\n"}},
        CheckCase{"user", false, false, true, 0, {"登记于：HKEY_CURRENT_USER\\" + kKey}},
        CheckCase{"loader_beside", true, true, false, 0, {"使用程序旁的 WebView2Loader.dll", "WebView2Loader.dll\n"}}),
    [](const ::testing::TestParamInfo<CheckCase>& test) { return std::string(test.param.name); });

// The host makes its web view through the library it found, with the
// program's data folder, and a message sent from this process reaches its
// handler.
class HostRun : public HostProgram, public ::testing::WithParamInterface<bool> {};

TEST_P(HostRun, MakesTheWebViewAndHearsMessagesFromAnotherProcess) {
    const bool loader_beside = GetParam();
    if (loader_beside)
        place_stand_in(tree_.path("program"), L"WebView2Loader.dll");
    else
        register_runtime(HKEY_LOCAL_MACHINE);
    StandInLog log(tree_);  // inherited by the host
    const std::string out_path = tree_.path("host.out");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(utf8_to_wide(out_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                             nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    std::wstring line = tarv_test::quote_argument(utf8_to_wide(host_)) + L" run";
    ASSERT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi));
    CloseHandle(out);
    CloseHandle(pi.hThread);

    // The stand-in's window exists once the environment is being made; the
    // web view a little later.
    int sent = -1;
    const ULONGLONG end = GetTickCount64() + 30000;
    while ((sent = stand_in_send(pi.dwProcessId, {"web-message", "https://tarvvovad.example/", "hello 你好"})) != 1 &&
           GetTickCount64() < end && WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT) {
    }
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(stand_in_send(pi.dwProcessId, {"web-message", "https://tarvvovad.example/", "quit"}), sent == 1 ? 1 : -1);
    const bool ended = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(pi.hProcess, 9);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);

    const std::string printed = read_file(out_path);
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, 0u) << printed;
    EXPECT_EQ(printed,
              "ready\r\nmessage https://tarvvovad.example/ hello 你好\r\nmessage https://tarvvovad.example/ quit\r\n");

    PWSTR local = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local), S_OK);
    const std::string data = wide_to_utf8(local) + "\\tarvvovad\\WebView2";
    CoTaskMemFree(local);
    const std::vector<std::string> created = log.find({"CreateEnvironment"});
    if (loader_beside)
        EXPECT_EQ(created, (std::vector<std::string>{"CreateEnvironment", kWebViewLoaderExport, "-", data, "-"}));
    else
        EXPECT_EQ(created, (std::vector<std::string>{"CreateEnvironment", kWebViewRuntimeExport, "1", "0", data, "-"}));
}

INSTANTIATE_TEST_SUITE_P(Libraries, HostRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return std::string(test.param ? "loader_beside_program" : "installed_runtime");
                         });

}  // namespace
