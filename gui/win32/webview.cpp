// The window's web view: made through the loader on the UI thread, sized to
// the window's client area, the page served from memory at our own address,
// the bridge script at the start of every document, and a page that never
// leaves: every navigation but our own load of the page is cancelled, no
// window opens, a renderer that ends reloads the page and a browser that
// ends brings a new web view.
#include "gui/win32/webview_page.h"

#include <shlwapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "gui/win32/webview_handler.h"
#include "gui/win32/webview_loader.h"
#include "text/utf16_win32.h"

namespace tarv::gui {

using Microsoft::WRL::ComPtr;

struct WebView {
    WebViewStart start;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> core;
    std::string html;
    bool has_html = false;
    bool visible = true;
    bool focus_wanted = false;
    int own_loads = 0;  // navigations to our page that we started and have not seen start
    // Reloads and new web views after a process ended, counted per minute.
    int restarts = 0;
    ULONGLONG restart_window_start = 0;
};

namespace {

// A page whose processes keep ending is loaded again at most this often.
constexpr int kMaxRestarts = 3;
constexpr ULONGLONG kRestartWindowMs = 60 * 1000;
// The window's own colour, shown until the page paints.
constexpr COREWEBVIEW2_COLOR kBackground{255, 245, 245, 245};

// Every web view that is open, by window id. A completion or event that
// arrives after its web view closed finds nothing here and does nothing.
std::map<int32_t, std::unique_ptr<WebView>>& open_views() {
    static std::map<int32_t, std::unique_ptr<WebView>> views;
    return views;
}

WebView* alive(int32_t id, const WebView* expected) {
    auto it = open_views().find(id);
    return it != open_views().end() && it->second.get() == expected ? it->second.get() : nullptr;
}

void say(const char* what, HRESULT hr) {
    std::fprintf(stderr, "tarvvovad: web view: %s failed (0x%08lX)\n", what, static_cast<unsigned long>(hr));
    std::fflush(stderr);
}

// Owns a string the runtime returned.
struct CoText {
    LPWSTR text = nullptr;
    ~CoText() { CoTaskMemFree(text); }
    LPWSTR* out() { return &text; }
    bool is(const wchar_t* other) const { return text && other && wcscmp(text, other) == 0; }
};

void navigate_to_page(WebView* view) {
    if (!view->core || !view->has_html) return;
    ++view->own_loads;
    if (HRESULT hr = view->core->Navigate(kPageAddressWide); FAILED(hr)) {
        --view->own_loads;
        say("Navigate", hr);
    }
}

bool may_restart(WebView* view) {
    const ULONGLONG now = GetTickCount64();
    if (view->restart_window_start == 0 || now - view->restart_window_start > kRestartWindowMs) {
        view->restart_window_start = now;
        view->restarts = 0;
    }
    if (++view->restarts > kMaxRestarts) {
        std::fputs("tarvvovad: the web view's processes keep ending; the page is not loaded again\n", stderr);
        std::fflush(stderr);
        return false;
    }
    return true;
}

// What a web view that cannot be had leaves: the window shows, empty.
void give_up(WebView* view, const char* what, HRESULT hr) {
    say(what, hr);
    page_loaded(view->start.window_id);
}

void start_environment(WebView* view);

// Answers the requests for our address: the page itself, nothing else.
HRESULT serve(WebView* view, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request))) return S_OK;
    CoText uri;
    if (FAILED(request->get_Uri(uri.out()))) return S_OK;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (uri.is(kPageAddressWide) && view->has_html) {
        ComPtr<IStream> body;
        body.Attach(
            SHCreateMemStream(reinterpret_cast<const BYTE*>(view->html.data()), static_cast<UINT>(view->html.size())));
        if (!body) return S_OK;
        view->environment->CreateWebResourceResponse(body.Get(), 200, L"OK",
                                                     L"Content-Type: text/html; charset=utf-8\r\n"
                                                     L"Cache-Control: no-store",
                                                     &response);
    } else {
        view->environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", &response);
    }
    if (response) args->put_Response(response.Get());
    return S_OK;
}

// Only the loads of our page that we started may go on; every other
// navigation of the top document (links, location, forms, reloads from the
// page, dropped files) is cancelled.
HRESULT on_navigation(WebView* view, ICoreWebView2NavigationStartingEventArgs* args) {
    CoText uri;
    args->get_Uri(uri.out());
    if (view->own_loads > 0 && uri.is(kPageAddressWide)) {
        --view->own_loads;
        return S_OK;
    }
    args->put_Cancel(TRUE);
    return S_OK;
}

HRESULT on_process_failed(WebView* view, ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        // A blank view: load the page again (its state is gone, the
        // bindings stay).
        if (may_restart(view)) navigate_to_page(view);
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        // Environment, controller and web view are gone with it.
        if (!may_restart(view)) return S_OK;
        const int32_t id = view->start.window_id;
        if (view->controller) view->controller->Close();
        view->core.Reset();
        view->controller.Reset();
        view->environment.Reset();
        view->own_loads = 0;
        if (WebView* still = alive(id, view)) start_environment(still);
    }
    return S_OK;
}

void apply_settings(WebView* view) {
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(view->core->get_Settings(&settings))) return;
    settings->put_AreDevToolsEnabled(view->start.devtools ? TRUE : FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    // Later versions: E_NOINTERFACE means an older runtime, which lacks the
    // feature as well.
    ComPtr<ICoreWebView2Settings3> settings3;
    if (SUCCEEDED(settings.As(&settings3))) settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    ComPtr<ICoreWebView2Settings5> settings5;
    if (SUCCEEDED(settings.As(&settings5))) settings5->put_IsPinchZoomEnabled(FALSE);
}

template <class Handler, class Fn>
void listen(WebView* view, Fn&& fn,
            HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Handler*, EventRegistrationToken*)) {
    Handler* handler = make_webview_handler<Handler>(std::forward<Fn>(fn));
    EventRegistrationToken token{};
    ((*view->core.Get()).*add)(handler, &token);
    handler->Release();
}

// The controller is there: settings, events, the bridge, then the page.
HRESULT on_controller(WebView* view, HRESULT made, ICoreWebView2Controller* controller) {
    if (FAILED(made) || !controller) {
        give_up(view, "CreateCoreWebView2Controller", made);
        return S_OK;
    }
    view->controller = controller;
    if (HRESULT hr = controller->get_CoreWebView2(&view->core); FAILED(hr)) {
        give_up(view, "get_CoreWebView2", hr);
        return S_OK;
    }
    const int32_t id = view->start.window_id;
    ComPtr<ICoreWebView2Controller2> controller2;
    if (SUCCEEDED(view->controller.As(&controller2))) controller2->put_DefaultBackgroundColor(kBackground);
    apply_settings(view);

    listen<ICoreWebView2NavigationStartingEventHandler>(
        view,
        [id, view](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return alive(id, view) ? on_navigation(view, args) : S_OK;
        },
        &ICoreWebView2::add_NavigationStarting);
    // The page has no frames of its own: none may load anything.
    listen<ICoreWebView2NavigationStartingEventHandler>(
        view, [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return args->put_Cancel(TRUE); },
        &ICoreWebView2::add_FrameNavigationStarting);
    listen<ICoreWebView2NewWindowRequestedEventHandler>(
        view, [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return args->put_Handled(TRUE); },
        &ICoreWebView2::add_NewWindowRequested);
    listen<ICoreWebView2NavigationCompletedEventHandler>(
        view,
        [id](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            page_loaded(id);
            return S_OK;
        },
        &ICoreWebView2::add_NavigationCompleted);
    listen<ICoreWebView2WebResourceRequestedEventHandler>(
        view,
        [id, view](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return alive(id, view) ? serve(view, args) : S_OK;
        },
        &ICoreWebView2::add_WebResourceRequested);
    // Messages of the top document only (a frame's go to its own frame
    // object, which nobody listens to); the bridge checks the address.
    listen<ICoreWebView2WebMessageReceivedEventHandler>(
        view,
        [id](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            CoText source, text;
            if (FAILED(args->get_Source(source.out()))) return S_OK;
            if (FAILED(args->TryGetWebMessageAsString(text.out()))) return S_OK;  // only strings count
            page_message(id, source.text, text.text);
            return S_OK;
        },
        &ICoreWebView2::add_WebMessageReceived);
    listen<ICoreWebView2ProcessFailedEventHandler>(
        view,
        [id, view](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            return alive(id, view) ? on_process_failed(view, args) : S_OK;
        },
        &ICoreWebView2::add_ProcessFailed);

    // Alt+F4 while the page has the focus: the web view would take it for
    // itself; it is the window's close.
    auto* on_key = make_webview_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
        [id, view](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            COREWEBVIEW2_KEY_EVENT_KIND kind{};
            UINT key = 0;
            if (!alive(id, view) || FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) {
                return S_OK;
            }
            if (kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN && key == VK_F4) {
                args->put_Handled(TRUE);
                PostMessageW(view->start.hwnd, WM_CLOSE, 0, 0);
            }
            return S_OK;
        });
    EventRegistrationToken token{};
    controller->add_AcceleratorKeyPressed(on_key, &token);
    on_key->Release();

    view->core->AddWebResourceRequestedFilter(L"https://tarvvovad.invalid/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    const std::wstring script = utf8_to_wide(view->start.bridge_script);
    view->core->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);

    webview_resize(view);
    controller->put_IsVisible(view->visible ? TRUE : FALSE);
    if (view->focus_wanted) webview_focus(view);
    navigate_to_page(view);
    return S_OK;
}

void start_environment(WebView* view) {
    const WebViewRuntime runtime = webview_load_runtime(webview_default_places());
    std::wstring data;
    if (HRESULT hr = webview_user_data_folder(&data); FAILED(hr)) {
        give_up(view, "the user data folder", hr);
        return;
    }
    const int32_t id = view->start.window_id;
    auto* on_environment = make_webview_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [id, view](HRESULT result, ICoreWebView2Environment* environment) {
            if (!alive(id, view)) return S_OK;
            if (FAILED(result) || !environment) {
                give_up(view, "creating the environment", result);
                return S_OK;
            }
            view->environment = environment;
            auto* on_made = make_webview_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                [id, view](HRESULT made, ICoreWebView2Controller* controller) {
                    if (!alive(id, view)) {
                        if (controller) controller->Close();
                        return S_OK;
                    }
                    return on_controller(view, made, controller);
                });
            if (HRESULT hr = environment->CreateCoreWebView2Controller(view->start.hwnd, on_made); FAILED(hr)) {
                give_up(view, "CreateCoreWebView2Controller", hr);
            }
            on_made->Release();
            return S_OK;
        });
    if (HRESULT hr = webview_create_environment(runtime, data, on_environment); FAILED(hr)) {
        give_up(view, "creating the environment", hr);
    }
    on_environment->Release();
}

}  // namespace

WebView* webview_create(const WebViewStart& start) {
    const WebViewRuntime runtime = webview_load_runtime(webview_default_places());
    if (runtime.source == WebViewSource::none) return nullptr;
    auto owned = std::make_unique<WebView>();
    owned->start = start;
    WebView* view = owned.get();
    open_views()[start.window_id] = std::move(owned);
    start_environment(view);
    return alive(start.window_id, view);
}

void webview_show_page(WebView* view, const std::string& html) {
    if (!view) return;
    view->html = html;
    view->has_html = true;
    navigate_to_page(view);
}

void webview_resize(WebView* view) {
    if (!view || !view->controller) return;
    RECT bounds{};
    GetClientRect(view->start.hwnd, &bounds);
    view->controller->put_Bounds(bounds);
}

void webview_visible(WebView* view, bool visible) {
    if (!view) return;
    view->visible = visible;
    if (view->controller) view->controller->put_IsVisible(visible ? TRUE : FALSE);
}

void webview_focus(WebView* view) {
    if (!view) return;
    view->focus_wanted = !view->controller;
    if (view->controller) view->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void webview_run_script(WebView* view, const std::string& script) {
    if (!view || !view->core) return;
    const std::wstring text = utf8_to_wide(script);
    view->core->ExecuteScript(text.c_str(), nullptr);
}

void webview_close(WebView* view) {
    if (!view) return;
    auto it = open_views().find(view->start.window_id);
    if (it == open_views().end() || it->second.get() != view) return;
    std::unique_ptr<WebView> owned = std::move(it->second);
    open_views().erase(it);
    if (owned->controller) owned->controller->Close();
}

}  // namespace tarv::gui
