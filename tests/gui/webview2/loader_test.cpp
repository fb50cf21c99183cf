// The loader: where it finds the runtime (a WebView2Loader.dll beside the
// program, then the registration under HKLM, then HKCU), what
// `--check-webview` says about it, the user data folder, and how the
// environment is started (on a single-threaded apartment, through the
// right export). Registrations go to a registry key of each test's own.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <thread>

#include "tests/gui/webview2/support.h"

namespace {

using namespace webview_test;
using tarv_test::TempTree;

std::string utf8(const std::wstring& s) { return wide_to_utf8(s); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How a registration looks, in the cases below.
enum class Entry { none, good, stale, relative, trailing_slash, expanded };
// What lies beside the program.
enum class Beside { nothing, loader, not_a_library };

// A part of a problem line in each language (a path: the same in both).
struct Part {
    std::string chinese, english;
    Part(const char* both) : chinese(both), english(both) {}
    Part(std::string both) : chinese(both), english(std::move(both)) {}
    Part(std::string zh, std::string en) : chinese(std::move(zh)), english(std::move(en)) {}
};

struct LookupCase {
    const char* name;
    Beside beside;
    Entry machine, user;
    WebViewSource expected;
    std::vector<Part> problems;  // parts of the problem lines, in order
};
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

// The two versions differ, so the version found tells which registration was used.
constexpr char kMachineVersion[] = "120.0.2210.91";
constexpr char kUserVersion[] = "121.0.2277.86";

class RuntimeLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(RuntimeLookup, FindsTheFirstUsablePlaceAndSaysWhyOthersWereNot) {
    const LookupCase& c = GetParam();
    TempTree tree("webview-lookup");
    WebViewPlaces places{utf8_to_wide(tree.dir("program")), private_key()};
    if (c.beside == Beside::loader) place_stand_in(tree.path("program"), L"WebView2Loader.dll");
    if (c.beside == Beside::not_a_library) tree.file("program/WebView2Loader.dll", "not a library");

    std::vector<std::unique_ptr<Registration>> registrations;
    auto add = [&](HKEY root, Entry entry, const char* version, const char* where) {
        const std::string root_folder = tree.dir(where);
        std::wstring value;
        DWORD type = REG_SZ;
        switch (entry) {
            case Entry::none:
                return;
            case Entry::good:
                value = utf8_to_wide(make_runtime_folder(root_folder, version));
                break;
            case Entry::stale:
                value = utf8_to_wide(root_folder + "\\" + version);
                break;
            case Entry::relative:
                value = utf8_to_wide(std::string("EdgeWebView\\") + version);
                break;
            case Entry::trailing_slash:
                value = utf8_to_wide(make_runtime_folder(root_folder, version) + "\\");
                break;
            case Entry::expanded:
                make_runtime_folder(root_folder, version);
                SetEnvironmentVariableW(L"TARV_TEST_RUNTIME_ROOT", utf8_to_wide(root_folder).c_str());
                value = L"%TARV_TEST_RUNTIME_ROOT%\\" + utf8_to_wide(version);
                type = REG_EXPAND_SZ;
                break;
        }
        registrations.push_back(std::make_unique<Registration>(root, places.client_state_key, value, type));
    };
    add(HKEY_LOCAL_MACHINE, c.machine, kMachineVersion, "machine");
    add(HKEY_CURRENT_USER, c.user, kUserVersion, "user");

    const WebViewRuntime runtime = webview_load_runtime(places);
    const std::string text = webview_describe(runtime, true);
    const std::string english = webview_describe(runtime, false);
    SCOPED_TRACE(text + english);
    EXPECT_EQ(runtime.source, c.expected);
    ASSERT_EQ(runtime.problems.size(), c.problems.size());
    for (size_t i = 0; i < c.problems.size(); ++i) {
        EXPECT_TRUE(contains(runtime.problems[i].chinese, c.problems[i].chinese)) << runtime.problems[i].chinese;
        EXPECT_TRUE(contains(runtime.problems[i].english, c.problems[i].english)) << runtime.problems[i].english;
    }
    // The English text is all English: the test's paths are ASCII, and so
    // is every word around them.
    EXPECT_TRUE(std::all_of(english.begin(), english.end(), [](char ch) { return (ch & 0x80) == 0; }));

    switch (c.expected) {
        case WebViewSource::none:
            EXPECT_EQ(runtime.entry, nullptr);
            EXPECT_TRUE(contains(text, "未找到可用的 Microsoft Edge WebView2 运行时"));
            EXPECT_TRUE(contains(english, "No usable Microsoft Edge WebView2 runtime was found"));
            for (const WebViewProblem& problem : runtime.problems) {
                EXPECT_TRUE(contains(text, "- " + problem.chinese + "\n"));
                EXPECT_TRUE(contains(english, "- " + problem.english + "\n"));
            }
            EXPECT_TRUE(contains(text, "https://developer.microsoft.com/microsoft-edge/webview2/"));
            EXPECT_TRUE(contains(english, "https://developer.microsoft.com/microsoft-edge/webview2/"));
            break;
        case WebViewSource::loader_beside_program:
            EXPECT_EQ(utf8(runtime.library), tree.path("program\\WebView2Loader.dll"));
            EXPECT_TRUE(contains(text, "WebView2Loader.dll"));
            EXPECT_TRUE(contains(text, tree.path("program\\WebView2Loader.dll")));
            EXPECT_TRUE(contains(english, "File: " + tree.path("program\\WebView2Loader.dll") + "\n"));
            break;
        case WebViewSource::machine:
        case WebViewSource::user: {
            const bool machine = c.expected == WebViewSource::machine;
            const std::string version = machine ? kMachineVersion : kUserVersion;
            const std::string folder = tree.path(std::string(machine ? "machine\\" : "user\\") + version);
            EXPECT_EQ(utf8(runtime.version), version);
            EXPECT_EQ(utf8(runtime.folder), folder);
            EXPECT_EQ(utf8(runtime.library), folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
            const std::string registration =
                std::string(machine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\") + utf8(places.client_state_key);
            EXPECT_EQ(utf8(runtime.registration), registration);
            EXPECT_TRUE(contains(text, "运行时 " + version + "\n"));
            EXPECT_TRUE(contains(text, "文件夹：" + folder + "\n"));
            EXPECT_TRUE(contains(text, "登记于：" + registration));
            EXPECT_TRUE(contains(english, "runtime " + version + "\n"));
            EXPECT_TRUE(contains(english, "Folder: " + folder + "\n"));
            EXPECT_TRUE(contains(english, "Registered under: " + registration + " (32-bit view)\n"));
            break;
        }
    }
    EXPECT_EQ(runtime.entry != nullptr, c.expected != WebViewSource::none);
}

const Part kNoLoader{"程序旁没有 WebView2Loader.dll", "no WebView2Loader.dll beside the program"};
const Part kNotRegistered{"没有登记 EBWebView", "no EBWebView registered"};

INSTANTIATE_TEST_SUITE_P(
    Places, RuntimeLookup,
    ::testing::Values(
        LookupCase{"nothing",
                   Beside::nothing,
                   Entry::none,
                   Entry::none,
                   WebViewSource::none,
                   {kNoLoader, std::string("HKEY_LOCAL_MACHINE\\") + "Software\\tarvvovad-tests", kNotRegistered}},
        LookupCase{"machine", Beside::nothing, Entry::good, Entry::none, WebViewSource::machine, {kNoLoader}},
        LookupCase{"user", Beside::nothing, Entry::none, Entry::good, WebViewSource::user, {kNoLoader, kNotRegistered}},
        LookupCase{
            "machine_before_user", Beside::nothing, Entry::good, Entry::good, WebViewSource::machine, {kNoLoader}},
        LookupCase{"stale_machine_entry",
                   Beside::nothing,
                   Entry::stale,
                   Entry::good,
                   WebViewSource::user,
                   {kNoLoader, {"EmbeddedBrowserWebView.dll 不存在", "EmbeddedBrowserWebView.dll does not exist"}}},
        LookupCase{"relative_folder_refused",
                   Beside::nothing,
                   Entry::relative,
                   Entry::none,
                   WebViewSource::none,
                   {kNoLoader, {"不是完整路径", "is not a full path"}, kNotRegistered}},
        LookupCase{"folder_with_trailing_backslash",
                   Beside::nothing,
                   Entry::trailing_slash,
                   Entry::none,
                   WebViewSource::machine,
                   {kNoLoader}},
        LookupCase{"expandable_value",
                   Beside::nothing,
                   Entry::none,
                   Entry::expanded,
                   WebViewSource::user,
                   {kNoLoader, kNotRegistered}},
        LookupCase{"loader_beside_program_first",
                   Beside::loader,
                   Entry::good,
                   Entry::good,
                   WebViewSource::loader_beside_program,
                   {}},
        LookupCase{"loader_that_does_not_load",
                   Beside::not_a_library,
                   Entry::good,
                   Entry::none,
                   WebViewSource::machine,
                   {{"WebView2Loader.dll 无法载入（错误 ", "WebView2Loader.dll cannot be loaded (error "}}}),
    [](const ::testing::TestParamInfo<LookupCase>& test) { return std::string(test.param.name); });

// The data folder is the user's own, never the temporary folder or the
// program's.
TEST(WebViewLoader, UserDataFolderIsMadeUnderLocalAppData) {
    PWSTR local = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local), S_OK);
    const std::wstring expected = std::wstring(local) + L"\\tarvvovad\\WebView2";
    // The path is copied into a string first, because the buffer from SHGetKnownFolderPath has to
    // be freed by the caller.
    CoTaskMemFree(local);
    // RemoveDirectoryW removes only an empty folder, so existing data stays. The result is
    // ignored, since a missing folder or one in use is fine here too.
    RemoveDirectoryW(expected.c_str());  // made again below (empty unless a test left data)

    std::wstring folder;
    ASSERT_EQ(webview_user_data_folder(&folder), S_OK);
    EXPECT_EQ(folder, expected);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    wchar_t temp[MAX_PATH];
    // GetTempPathW fills the buffer and returns its length in the same expression; the string is
    // built after both arguments have been evaluated.
    const std::wstring temp_folder(temp, GetTempPathW(MAX_PATH, temp));
    // rfind from position 0 can match only at the start, so a result of 0 would mean that the
    // folder lies under the temporary one.
    EXPECT_NE(folder.rfind(temp_folder, 0), 0u) << "under " << utf8(temp_folder);
    EXPECT_EQ(webview_user_data_folder(&folder), S_OK) << "a second call finds it made";
}

// Starting the environment, with a stand-in runtime registered under a key
// of the test's own.
class EnvironmentStart : public ::testing::Test {
protected:
    void SetUp() override {
        places_ = {utf8_to_wide(tree_.dir("program")), private_key()};
        folder_ = make_runtime_folder(tree_.path("runtimes"), kMachineVersion);
        registration_ =
            std::make_unique<Registration>(HKEY_LOCAL_MACHINE, places_.client_state_key, utf8_to_wide(folder_));
        runtime_ = webview_load_runtime(places_);
        ASSERT_EQ(runtime_.source, WebViewSource::machine) << webview_describe(runtime_, true);
    }

    // Creates the environment on the calling thread; the result of the call
    // and, once the loop delivered it, of the completion.
    struct Start {
        HRESULT call = E_FAIL;
        // Stays E_PENDING if no completion arrives, which keeps that case apart from a completion
        // that reports an error.
        HRESULT completion = E_PENDING;
        ComPtr<ICoreWebView2Environment> environment;
    };
    // Runs one creation from call to completion. The loop is pumped only if the call succeeded,
    // since a refused call brings no completion to wait for. If the wait gives up, completion is
    // still E_PENDING and the caller's check reports it. The handler writes into the local result
    // by reference, which is why the wait comes before the return.
    Start start(const std::wstring& data_folder) {
        Start s;
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler =
            make_webview_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                [&s](HRESULT result, ICoreWebView2Environment* environment) {
                    s.completion = result;
                    s.environment = environment;
                    return S_OK;
                });
        s.call = webview_create_environment(runtime_, data_folder, handler);
        handler->Release();
        if (SUCCEEDED(s.call)) pump_until([&] { return s.completion != E_PENDING; });
        return s;
    }

    // The log is built from this folder, so the folder must be declared first; it is also
    // destroyed after the log.
    TempTree tree_{"webview-start"};
    StandInLog log_{tree_};
    WebViewPlaces places_;
    std::string folder_;
    std::unique_ptr<Registration> registration_;
    WebViewRuntime runtime_;
};

TEST_F(EnvironmentStart, CallsTheRuntimeExportWithTheDataFolderAndCompletesFromTheLoop) {
    const std::wstring data = utf8_to_wide(tree_.dir("data"));
    const Start s = start(data);
    EXPECT_EQ(s.call, S_OK);
    EXPECT_EQ(s.completion, S_OK);
    // Stops the test here if there is no environment, because the next call goes through the
    // pointer.
    ASSERT_TRUE(s.environment);
    LPWSTR version = nullptr;
    EXPECT_EQ(s.environment->get_BrowserVersionString(&version), S_OK);
    EXPECT_FALSE(text(version).empty());
    // Check for a running browser of this data folder, the installed kind
    // (0), our folder, no options.
    EXPECT_EQ(log_.find({"CreateEnvironment"}),
              (std::vector<std::string>{"CreateEnvironment", kWebViewRuntimeExport, "1", "0", utf8(data), "-"}));
}

TEST_F(EnvironmentStart, CompletionWaitsForTheMessageLoop) {
    bool called = false;
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler =
        make_webview_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&called](HRESULT, ICoreWebView2Environment*) {
                called = true;
                return S_OK;
            });
    EXPECT_EQ(webview_create_environment(runtime_, L"", handler), S_OK);
    handler->Release();
    // Has to come before pump_until, which is what lets the handler run.
    EXPECT_FALSE(called) << "the handler ran inside the call";
    EXPECT_TRUE(pump_until([&] { return called; }));
}

TEST_F(EnvironmentStart, WithoutARuntimeNothingIsCalled) {
    runtime_ = WebViewRuntime{};
    const Start s = start(L"");
    EXPECT_EQ(s.call, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(log_.lines().empty());
}

// A thread that never joined an apartment gets a single-threaded one from
// the loader; the stand-in, like the runtime, refuses any other caller.
TEST_F(EnvironmentStart, JoinsTheThreadToASingleThreadedApartment) {
    Start s;
    HRESULT direct = E_PENDING;
    // Apartments belong to threads, so a new thread is used: it is certain not to have joined one
    // yet.
    std::thread([&] {
        auto entry = reinterpret_cast<WebViewRuntimeEntry>(reinterpret_cast<void*>(runtime_.entry));
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler =
            make_webview_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                [](HRESULT, ICoreWebView2Environment*) { return S_OK; });
        direct = entry(TRUE, 0, nullptr, nullptr, handler);  // no apartment yet
        handler->Release();
        s = start(L"");
        // Balances the initialization that the loader made on this thread.
        CoUninitialize();
    }).join();
    EXPECT_EQ(direct, CO_E_NOTINITIALIZED);
    EXPECT_EQ(log_.find({"CreateEnvironment", "not-in-single-threaded-apartment"}).size(), 2u);
    EXPECT_EQ(s.call, S_OK);
    EXPECT_EQ(s.completion, S_OK);
}

TEST_F(EnvironmentStart, AThreadInTheMultiThreadedApartmentIsRefused) {
    Start s;
    std::thread([&] {
        // The thread is already in the multithreaded apartment, and COM does not let it change.
        // The loader has to pass that error on, without calling the runtime.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        s = start(L"");
        CoUninitialize();
    }).join();
    EXPECT_EQ(s.call, RPC_E_CHANGED_MODE);
    EXPECT_TRUE(log_.lines().empty()) << "the runtime was called";
}

// Through a WebView2Loader.dll beside the program: its own export, no
// browser folder (it finds the installed runtime itself).
TEST(WebViewLoaderBeside, CallsTheLoaderExport) {
    TempTree tree("webview-beside");
    StandInLog log(tree);
    WebViewPlaces places{utf8_to_wide(tree.dir("program")), private_key()};
    place_stand_in(tree.path("program"), L"WebView2Loader.dll");
    const WebViewRuntime runtime = webview_load_runtime(places);
    ASSERT_EQ(runtime.source, WebViewSource::loader_beside_program);
    HRESULT completion = E_PENDING;
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler =
        make_webview_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&completion](HRESULT result, ICoreWebView2Environment*) {
                completion = result;
                return S_OK;
            });
    const std::wstring data = utf8_to_wide(tree.dir("data"));
    EXPECT_EQ(webview_create_environment(runtime, data, handler), S_OK);
    handler->Release();
    EXPECT_TRUE(pump_until([&] { return completion != E_PENDING; }));
    EXPECT_EQ(completion, S_OK);
    // The first "-" stands for no browser folder and the last for no options. The "1" and "0" of
    // the runtime's own export are missing, because the loader's export does not take those two
    // arguments.
    EXPECT_EQ(log.find({"CreateEnvironment"}),
              (std::vector<std::string>{"CreateEnvironment", kWebViewLoaderExport, "-", utf8(data), "-"}));
}

}  // namespace
