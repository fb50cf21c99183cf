// A small program that starts the web view the way the window will, for
// the tests that need a process of its own: it looks in its own folder and
// under the runtime's real registration, as the program does.
//   webview_test_host check  prints what `tarvvovad --check-webview` will
//                            print; exit 0 with a usable runtime, 1 without
//   webview_test_host run    makes a web view on a plain window with the
//                            program's user data folder, prints "ready",
//                            then "message SOURCE TEXT" for every web
//                            message, and ends with 0 at the text "quit"
//                            (1 when the web view could not be made, the
//                            reason on standard error; 3 after 60 s)
#include <windows.h>

#include <wrl/client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gui/win32/webview_handler.h"
#include "gui/win32/webview_loader.h"
#include "text/utf16_win32.h"

namespace {

using Microsoft::WRL::ComPtr;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int fail(const char* step, HRESULT hr) {
    std::fprintf(stderr, "%s failed: 0x%08lX\n", step, static_cast<unsigned long>(hr));
    return 1;
}

int run() {
    const WebViewRuntime runtime = webview_load_runtime(webview_default_places());
    std::wstring data;
    if (HRESULT hr = webview_user_data_folder(&data); FAILED(hr)) return fail("user data folder", hr);

    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"TarvWebViewTestHost";
    RegisterClassW(&cls);
    HWND window = CreateWindowExW(0, cls.lpszClassName, L"web view test host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                  nullptr, nullptr, cls.hInstance, nullptr);
    if (!window) return fail("CreateWindowExW", HRESULT_FROM_WIN32(GetLastError()));

    HRESULT failure = S_OK;
    bool quit = false;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> web_view;
    const char* step = "environment";
    auto* on_environment = make_webview_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [&](HRESULT result, ICoreWebView2Environment* environment) {
            if (FAILED(result)) return failure = result;
            step = "controller";
            auto* on_controller = make_webview_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                [&](HRESULT made, ICoreWebView2Controller* c) {
                    if (FAILED(made)) return failure = made;
                    controller = c;
                    step = "web view";
                    if (FAILED(failure = controller->get_CoreWebView2(&web_view))) return failure;
                    auto* on_message = make_webview_handler<ICoreWebView2WebMessageReceivedEventHandler>(
                        [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                            LPWSTR source = nullptr, text = nullptr;
                            args->get_Source(&source);
                            if (SUCCEEDED(args->TryGetWebMessageAsString(&text))) {
                                const std::string message = wide_to_utf8(text);
                                say("message " + wide_to_utf8(source) + " " + message);
                                quit = message == "quit";
                            }
                            CoTaskMemFree(source);
                            CoTaskMemFree(text);
                            return S_OK;
                        });
                    EventRegistrationToken token;
                    failure = web_view->add_WebMessageReceived(on_message, &token);
                    on_message->Release();
                    if (SUCCEEDED(failure)) say("ready");
                    return failure;
                });
            failure = environment->CreateCoreWebView2Controller(window, on_controller);
            on_controller->Release();
            return failure;
        });
    failure = webview_create_environment(runtime, data, on_environment);
    on_environment->Release();

    const ULONGLONG end = GetTickCount64() + 60000;
    while (SUCCEEDED(failure) && !quit && GetTickCount64() < end) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
    }
    if (FAILED(failure)) return fail(step, failure);
    if (controller) controller->Close();
    return quit ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "check") == 0) {
        const WebViewRuntime runtime = webview_load_runtime(webview_default_places());
        std::fputs(webview_describe(runtime, true).c_str(), stdout);
        return runtime.source == WebViewSource::none ? 1 : 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "run") == 0) return run();
    std::fputs("usage: webview_test_host check|run\n", stderr);
    return 2;
}
