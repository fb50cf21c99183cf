// Finding and starting the Microsoft Edge WebView2 runtime without
// Microsoft's loader library (mingw has none to link).
//
// A WebView2Loader.dll beside the program is used first when it loads (its
// export CreateCoreWebView2EnvironmentWithOptions finds the runtime itself).
// Otherwise the installed runtime: its folder is registered under the
// runtime's ClientState key (value EBWebView, the versioned folder), read in
// the 32-bit registry view under HKLM (machine-wide installs), then HKCU
// (per-user installs); the program loads EBWebView\x64\EmbeddedBrowserWebView.dll
// from there and calls its environment-creation export. A library that
// loads stays loaded for the life of the process.
//
// Everything here runs on the UI thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "gui/win32/webview2/webview2.h"

// The exports the program calls: Microsoft's loader's, and the one inside
// the runtime's own library (undocumented; open loaders call it so).
// checkRunningInstance is a C++ bool there; passing it as a full register
// (BOOL) gives the same value whichever width the callee reads.
using WebViewLoaderEntry =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using WebViewRuntimeEntry =
    HRESULT(STDAPICALLTYPE*)(BOOL check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
inline constexpr char kWebViewLoaderExport[] = "CreateCoreWebView2EnvironmentWithOptions";
inline constexpr char kWebViewRuntimeExport[] = "CreateWebViewEnvironmentWithOptionsInternal";

// The stable channel's registration, under HKLM and HKCU.
inline constexpr wchar_t kWebViewClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Where to look. webview_default_places() gives the program's folder and
// the runtime's key; tests name a folder and a key of their own.
struct WebViewPlaces {
    std::wstring program_folder;    // a WebView2Loader.dll here comes first
    std::wstring client_state_key;  // under HKLM, then HKCU, 32-bit view
};
WebViewPlaces webview_default_places();

enum class WebViewSource { none, loader_beside_program, machine, user };

// Why a place was passed over, in both languages of the command line
// (UTF-8, one line each).
struct WebViewProblem {
    std::string chinese;
    std::string english;
};

// The runtime that was loaded, or why none (source none).
struct WebViewRuntime {
    WebViewSource source = WebViewSource::none;
    std::wstring library;       // the DLL that was loaded
    std::wstring folder;        // an installed runtime's versioned folder
    std::wstring version;       // its last component
    std::wstring registration;  // the registry key it was found under
    // One per place looked at and passed over, in order.
    std::vector<WebViewProblem> problems;
    FARPROC entry = nullptr;  // WebViewLoaderEntry or WebViewRuntimeEntry
};

// Looks in the places in order and loads the first library that loads and
// has its export.
WebViewRuntime webview_load_runtime(const WebViewPlaces& places);

// What `--check-webview` prints (UTF-8, lines ending in "\n"), in Chinese
// or English: the runtime and where it was found, or every reason none was
// usable and where to get the runtime.
std::string webview_describe(const WebViewRuntime& runtime, bool chinese);

// The web view's own data folder, %LOCALAPPDATA%\tarvvovad\WebView2
// (never beside the program, which may be read-only, nor in the temporary
// folder, which cleaners empty). Created when missing. S_OK or the error.
HRESULT webview_user_data_folder(std::wstring* folder);

// Starts creating the environment: joins the calling thread to a
// single-threaded COM apartment (every web view object lives there) and
// calls the runtime's export. The handler is called later, from this
// thread's message loop. Returns the export's result, the apartment's
// error, or HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) without a runtime.
HRESULT webview_create_environment(const WebViewRuntime& runtime, const std::wstring& user_data_folder,
                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
