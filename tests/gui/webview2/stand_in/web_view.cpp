// The web view: what the host asks is written down; navigations, scripts
// and resource requests run the way the engine runs them, asynchronously
// from the message loop, without a network or a page.
#include "tests/gui/webview2/stand_in/web_view.h"

#include <algorithm>

#include "tests/gui/webview2/stand_in/args.h"

namespace stand_in {

namespace {

// The web views still open, oldest first.
std::vector<WebView*>& open_web_views() {
    // A function-local static is built at the first call, so the list exists whenever the first
    // web view registers itself. It holds plain pointers and no references, so being listed does
    // not keep a web view alive.
    static std::vector<WebView*> views;
    return views;
}

// Does nothing when the view is no longer listed, which happens when close has taken it out and
// the destructor comes here again.
void forget(WebView* view) {
    auto& views = open_web_views();
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
}

// A filter's address pattern: '*' stands for any text, everything else for
// itself.
bool matches(const wchar_t* pattern, const wchar_t* text) {
    // An empty pattern matches only an empty text, so a pattern without a trailing '*' must cover
    // the whole address.
    if (*pattern == L'\0') return *text == L'\0';
    if (*pattern == L'*') return matches(pattern + 1, text) || (*text && matches(pattern, text + 1));
    // The comparison is exact, so upper and lower case differ. When the text ends early its
    // terminator differs from the pattern's character, and the recursion stops there.
    return *text == *pattern && matches(pattern + 1, text + 1);
}

// For arguments a host may pass as null: they are written down as an empty field.
std::string text_of(LPCWSTR text) { return text ? utf8(text) : ""; }

}  // namespace

// Lends a pointer without a reference, or null when no web view is open. A caller that runs host
// code while using it needs a reference of its own.
WebView* newest_web_view() {
    auto& views = open_web_views();
    return views.empty() ? nullptr : views.back();
}

// The version chain goes from the oldest interface to the newest, because QueryInterface carries a
// withheld version on to those after it: withholding ICoreWebView2_2 also refuses ICoreWebView2_3.
// The base class is initialized first, so environment->session() is read before environment is
// moved away.
WebView::WebView(ComPtr<Environment> environment, Controller* controller)
    : Object(environment->session(),
             {STAND_IN_VERSION(ICoreWebView2), STAND_IN_VERSION(ICoreWebView2_2), STAND_IN_VERSION(ICoreWebView2_3)}),
      environment_(std::move(environment)),
      controller_(controller) {
    // Attach takes over the reference the new object is born with; a plain assignment would add a
    // second one and leak the settings.
    settings_.Attach(make_settings(session_));
    open_web_views().push_back(this);
}

// Covers a web view released without having been closed, whose pointer would otherwise stay in the
// list of open ones.
WebView::~WebView() { forget(this); }

// Ends the web view once, whichever side starts it. Handlers, filters and settings stay until
// destruction; what changes is that calls passing through enter fail and completions of
// navigations are dropped.
void WebView::close(const char* why) {
    if (closed_) return;
    // Set before the controller is told, so a call coming back from Controller::close returns at
    // the top instead of going round again.
    closed_ = true;
    forget(this);
    session_->log({"closed", "web view", why});
    if (controller_) controller_->close(why);
}

// The gate at the start of most host calls. The thread is checked first, so closed_ is read only
// on the web view's own thread. A late call is written down as "after-close" and fails with
// 0x8007139F, which is ERROR_INVALID_STATE (5023, or 0x139F) as an HRESULT.
HRESULT WebView::enter(const char* method) const {
    if (HRESULT hr = session_->check_thread(method); FAILED(hr)) return hr;
    if (!closed_) return S_OK;
    session_->log({"after-close", method});
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

// Calls the handlers before it returns. The arguments start with one reference, which Attach
// takes; a handler that wants them longer adds its own.
void WebView::receive_message(const std::wstring& source, const std::wstring& text, bool is_json) {
    ComPtr<WebMessageArgs> args;
    args.Attach(new WebMessageArgs(session_, source, text, is_json));
    web_message_received_.fire(static_cast<ICoreWebView2*>(this), args.Get());
}

// NavigationStarting; when the host lets it go on, the document is asked
// of the host's resource handler (when a filter matches), then
// NavigationCompleted: a success when the host answered, since the
// stand-in reaches no network.
void WebView::navigate(const std::wstring& uri, bool user_initiated) {
    // The same id goes into the starting and the completed arguments, which lets a host pair the
    // two events.
    const UINT64 id = next_navigation_++;
    ComPtr<NavigationStartingArgs> args;
    args.Attach(new NavigationStartingArgs(session_, uri, user_initiated, id));
    navigation_starting_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    // The host's decision is known once the handlers have returned, so the log entry comes after
    // the event. A cancelled navigation still completes, as a failure, and no resource is
    // requested.
    if (args->cancelled()) {
        session_->log({"NavigationStarting", utf8(uri.c_str()), "cancelled"});
        complete_navigation(uri, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id);
        return;
    }
    session_->log({"NavigationStarting", utf8(uri.c_str()), "allowed"});
    // The blank page needs no content from the host, so it succeeds without a filter or a handler.
    // The address must be exactly this text.
    if (uri == L"about:blank") {
        complete_navigation(uri, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, id);
        return;
    }
    // The answer may come long after this call when the host takes a deferral, so the callback
    // holds a reference that keeps the web view alive until then.
    ComPtr<WebView> self(this);
    request_resource(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, [self, uri, id](bool answered) {
        self->complete_navigation(
            uri, answered,
            answered ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, id);
    });
}

void WebView::complete_navigation(const std::wstring& uri, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                  UINT64 id) {
    // A deferral can be completed after the web view was closed; the late answer then changes
    // nothing and raises nothing.
    if (closed_) return;
    // Stored before the event, so a handler that asks get_Source sees the new address. After a
    // failure the old address stays, and Reload goes back to that one.
    if (success) source_ = uri;
    session_->log({"NavigationCompleted", utf8(uri.c_str()), success ? "1" : "0", std::to_string(status)});
    ComPtr<NavigationCompletedArgs> args;
    args.Attach(new NavigationCompletedArgs(session_, success, status, id));
    navigation_completed_.fire(static_cast<ICoreWebView2*>(this), args.Get());
}

// Raises both frame events within this one call. No resource is requested and source_ stays as it
// was, so a frame navigation the host allows succeeds even when no filter matches its address.
void WebView::navigate_frame(const std::wstring& uri) {
    // Frames draw from the same counter as the page, so an id is not used twice within one web
    // view.
    const UINT64 id = next_navigation_++;
    ComPtr<NavigationStartingArgs> args;
    args.Attach(new NavigationStartingArgs(session_, uri, true, id));
    frame_navigation_starting_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    const bool cancelled = args->cancelled();
    session_->log({"FrameNavigationStarting", utf8(uri.c_str()), cancelled ? "cancelled" : "allowed"});
    ComPtr<NavigationCompletedArgs> done;
    done.Attach(new NavigationCompletedArgs(
        session_, !cancelled,
        cancelled ? COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, id));
    frame_navigation_completed_.fire(static_cast<ICoreWebView2*>(this), done.Get());
}

// Without a handler that handles it, the engine opens the address in a
// window of its own.
void WebView::request_new_window(const std::wstring& uri) {
    ComPtr<NewWindowArgs> args;
    args.Attach(new NewWindowArgs(session_, uri));
    new_window_requested_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    // A window given by the host counts before the handled flag, so a host that sets both is
    // written down as "given-window". "opened" is only a word in the log: no window is made here.
    const char* outcome = args->given_window() ? "given-window" : args->handled() ? "handled" : "opened";
    session_->log({"NewWindowRequested", utf8(uri.c_str()), outcome});
}

// A browser process that ended takes the web view with it.
void WebView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                           int exit_code) {
    // Written down before the handlers run, so the failure stands in the log ahead of whatever the
    // host does about it.
    session_->log({"ProcessFailed", std::to_string(kind), std::to_string(reason), std::to_string(exit_code)});
    ComPtr<ProcessFailedArgs> args;
    args.Attach(new ProcessFailedArgs(session_, kind, reason, exit_code));
    // A handler may drop the host's last reference in answer to the failure; without this one, the
    // close below could run on a deleted object.
    ComPtr<WebView> self(this);
    process_failed_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    // Closing comes after the event, so handlers can still call the web view. The other kinds of
    // failure leave it open.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) close("browser process exited");
}

// Calls done once on each path: at once when no filter matches, before returning when the host
// answers directly, or at the deferral's completion.
void WebView::request_resource(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                               std::function<void(bool answered)> done) {
    // One matching filter is enough, and both its context and its pattern must fit. A filter for
    // all contexts skips the context test.
    const bool filtered = std::any_of(filters_.begin(), filters_.end(), [&](const Filter& f) {
        return (f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || f.context == context) &&
               matches(f.uri.c_str(), uri.c_str());
    });
    // Without a filter the handlers are not called at all, even when some are registered; the log
    // says "unfiltered" to tell this from a host that gave no answer.
    if (!filtered) {
        session_->log({"WebResourceRequested", utf8(uri.c_str()), std::to_string(context), "unfiltered"});
        done(false);
        return;
    }
    session_->log({"WebResourceRequested", utf8(uri.c_str()), std::to_string(context)});
    ComPtr<ResourceRequestedArgs> args;
    args.Attach(new ResourceRequestedArgs(session_, uri, context));
    // A copy of the shared pointer, so the function below can write to the log without capturing
    // this web view.
    SessionPtr session = session_;
    auto answer = [session, uri, done](ICoreWebView2WebResourceResponse* response) {
        ResponseRecord record;
        if (!response) {
            session->log({"WebResourceResponse", utf8(uri.c_str()), "none"});
        } else if (!read_response(response, &record)) {
            session->log({"WebResourceResponse", utf8(uri.c_str()), "foreign-object"});
            response = nullptr;
        } else {
            session->log({"WebResourceResponse", utf8(uri.c_str()), std::to_string(record.status), record.reason,
                          record.headers, record.body});
        }
        // The status code plays no part: a response with status 404 is still an answer, so the
        // navigation that asked for it completes as a success.
        done(response != nullptr);
    };
    // Set before the event, since a handler takes its deferral while the event runs. Holding the
    // arguments keeps the response readable after this method has returned.
    args->on_deferral_complete = [held = args, answer] { answer(held->response()); };
    web_resource_requested_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    if (args->deferred()) {
        session_->log({"WebResourceRequested", utf8(uri.c_str()), std::to_string(context), "deferred"});
        // The deferral holds the function that reads the answer; it holds
        // the arguments until then.
        args->on_deferral_complete = nullptr;
        return;
    }
    // The function holds the arguments and the arguments hold the function; clearing it breaks
    // that circle, which would otherwise keep both alive for good.
    args->on_deferral_complete = nullptr;
    answer(args->response());
}

// The caller gets a reference of its own, typed as the first settings interface; newer ones are
// reached through QueryInterface.
HRESULT STDMETHODCALLTYPE WebView::get_Settings(ICoreWebView2Settings** settings) {
    if (HRESULT hr = enter("get_Settings"); FAILED(hr)) return hr;
    return give_interface(settings_, settings);
}
// The address of the last navigation that succeeded, so while one is under way this is still the
// previous page. The caller frees the copy.
HRESULT STDMETHODCALLTYPE WebView::get_Source(LPWSTR* uri) {
    if (HRESULT hr = enter("get_Source"); FAILED(hr)) return hr;
    return give_string(source_, uri);
}
// Success means only that the request was taken: the events come later from the message loop, and
// a failure shows up in NavigationCompleted.
HRESULT STDMETHODCALLTYPE WebView::Navigate(LPCWSTR uri) {
    if (HRESULT hr = enter("Navigate"); FAILED(hr)) return hr;
    if (!uri) return E_INVALIDARG;
    session_->log({"Navigate", utf8(uri)});
    ComPtr<WebView> self(this);
    // The caller's text need not outlive this call, so the posted function works on a copy.
    const std::wstring address = uri;
    post([self, address] {
        // The host may close the web view between this call and the posted function; the
        // navigation is then dropped without events.
        if (!self->closed_) self->navigate(address, false);
    });
    return S_OK;
}
// The markup goes into the log and no further. What follows is a navigation to about:blank, so the
// host's resource handler is not asked and get_Source gives about:blank afterwards.
HRESULT STDMETHODCALLTYPE WebView::NavigateToString(LPCWSTR html) {
    if (HRESULT hr = enter("NavigateToString"); FAILED(hr)) return hr;
    if (!html) return E_INVALIDARG;
    session_->log({"NavigateToString", utf8(html)});
    ComPtr<WebView> self(this);
    post([self] {
        if (!self->closed_) self->navigate(L"about:blank", false);
    });
    return S_OK;
}

#define STAND_IN_EVENT(Name, member, Handler)                                                        \
    HRESULT STDMETHODCALLTYPE WebView::add_##Name(Handler* handler, EventRegistrationToken* token) { \
        if (HRESULT hr = enter("add_" #Name); FAILED(hr)) return hr;                                 \
        return member.add(*session_, handler, token);                                                \
    }                                                                                                \
    HRESULT STDMETHODCALLTYPE WebView::remove_##Name(EventRegistrationToken token) {                 \
        return member.remove(*session_, token);                                                      \
    }
// For events without a handler list: both methods write "unsupported" with their own name and
// return E_NOTIMPL, so a test's log shows that the host wanted them.
#define STAND_IN_IGNORED_EVENT(Name, Handler)                                          \
    HRESULT STDMETHODCALLTYPE WebView::add_##Name(Handler*, EventRegistrationToken*) { \
        return unsupported("add_" #Name);                                              \
    }                                                                                  \
    HRESULT STDMETHODCALLTYPE WebView::remove_##Name(EventRegistrationToken) { return unsupported("remove_" #Name); }

// The first argument becomes part of the method names and of the logged name. The frame events
// share handler interfaces with the page's events, so the member named here is what keeps their
// handlers apart.
STAND_IN_EVENT(NavigationStarting, navigation_starting_, ICoreWebView2NavigationStartingEventHandler)
STAND_IN_EVENT(NavigationCompleted, navigation_completed_, ICoreWebView2NavigationCompletedEventHandler)
STAND_IN_EVENT(FrameNavigationStarting, frame_navigation_starting_, ICoreWebView2NavigationStartingEventHandler)
STAND_IN_EVENT(FrameNavigationCompleted, frame_navigation_completed_, ICoreWebView2NavigationCompletedEventHandler)
STAND_IN_EVENT(ProcessFailed, process_failed_, ICoreWebView2ProcessFailedEventHandler)
STAND_IN_EVENT(WebMessageReceived, web_message_received_, ICoreWebView2WebMessageReceivedEventHandler)
STAND_IN_EVENT(NewWindowRequested, new_window_requested_, ICoreWebView2NewWindowRequestedEventHandler)
STAND_IN_EVENT(WebResourceRequested, web_resource_requested_, ICoreWebView2WebResourceRequestedEventHandler)
STAND_IN_EVENT(WindowCloseRequested, window_close_requested_, ICoreWebView2WindowCloseRequestedEventHandler)
STAND_IN_IGNORED_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
STAND_IN_IGNORED_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
STAND_IN_IGNORED_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
STAND_IN_IGNORED_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
STAND_IN_IGNORED_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
STAND_IN_IGNORED_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
STAND_IN_IGNORED_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
STAND_IN_IGNORED_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)
STAND_IN_IGNORED_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)

#undef STAND_IN_EVENT
#undef STAND_IN_IGNORED_EVENT

HRESULT STDMETHODCALLTYPE WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    // The script is logged but not stored, and later navigations do not run it.
    if (HRESULT hr = enter("AddScriptToExecuteOnDocumentCreated"); FAILED(hr)) return hr;
    if (!script) return E_INVALIDARG;
    session_->log({"AddScriptToExecuteOnDocumentCreated", utf8(script)});
    if (!handler) return S_OK;
    auto kept = ask<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        *session_, handler, "ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler");
    if (!kept) return E_NOINTERFACE;
    // Ids are "1", "2" and so on. A call without a handler returns above and uses up no number.
    const std::wstring id = std::to_wstring(next_script_++);
    // The posted function owns the handler and the id text, so both last until the call. It does
    // not look at closed_, so the completion arrives even when the web view was closed meanwhile.
    post([kept, id] { kept->Invoke(S_OK, id.c_str()); });
    return S_OK;
}
// Any id is accepted, known or not, since no list of scripts is kept.
HRESULT STDMETHODCALLTYPE WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
    if (HRESULT hr = enter("RemoveScriptToExecuteOnDocumentCreated"); FAILED(hr)) return hr;
    session_->log({"RemoveScriptToExecuteOnDocumentCreated", text_of(id)});
    return S_OK;
}
// The script's result is always JSON null: the stand-in runs no script.
HRESULT STDMETHODCALLTYPE WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (HRESULT hr = enter("ExecuteScript"); FAILED(hr)) return hr;
    if (!script) return E_INVALIDARG;
    session_->log({"ExecuteScript", utf8(script)});
    if (!handler) return S_OK;
    auto kept = ask<ICoreWebView2ExecuteScriptCompletedHandler>(*session_, handler,
                                                                "ICoreWebView2ExecuteScriptCompletedHandler");
    // A handler that does not answer for its own interface is refused here, after the script was
    // logged, and nothing is posted.
    if (!kept) return E_NOINTERFACE;
    post([kept] { kept->Invoke(S_OK, L"null"); });
    return S_OK;
}
HRESULT STDMETHODCALLTYPE WebView::CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                                  ICoreWebView2CapturePreviewCompletedHandler*) {
    return unsupported("CapturePreview");
}
HRESULT STDMETHODCALLTYPE WebView::Reload() {
    if (HRESULT hr = enter("Reload"); FAILED(hr)) return hr;
    session_->log({"Reload"});
    ComPtr<WebView> self(this);
    post([self] {
        // source_ is read when the function runs, not when Reload is called, so a navigation that
        // succeeds in between is the one repeated.
        if (!self->closed_) self->navigate(self->source_, false);
    });
    return S_OK;
}
// The text is not parsed, so malformed JSON is written down and accepted like any other.
HRESULT STDMETHODCALLTYPE WebView::PostWebMessageAsJson(LPCWSTR json) {
    if (HRESULT hr = enter("PostWebMessageAsJson"); FAILED(hr)) return hr;
    session_->log({"PostWebMessageAsJson", text_of(json)});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE WebView::PostWebMessageAsString(LPCWSTR text) {
    if (HRESULT hr = enter("PostWebMessageAsString"); FAILED(hr)) return hr;
    session_->log({"PostWebMessageAsString", text_of(text)});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE
WebView::CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) {
    return unsupported("CallDevToolsProtocolMethod");
}
HRESULT STDMETHODCALLTYPE WebView::get_BrowserProcessId(UINT32* id) {
    if (HRESULT hr = enter("get_BrowserProcessId"); FAILED(hr)) return hr;
    return give(GetCurrentProcessId(), id);
}
// No history is kept, so the answer is fixed. It does not pass through enter and is the same after
// close.
HRESULT STDMETHODCALLTYPE WebView::get_CanGoBack(BOOL* can) { return give(FALSE, can); }
HRESULT STDMETHODCALLTYPE WebView::get_CanGoForward(BOOL* can) { return give(FALSE, can); }
// Only the log shows the call: no navigation starts and the source stays.
HRESULT STDMETHODCALLTYPE WebView::GoBack() {
    if (HRESULT hr = enter("GoBack"); FAILED(hr)) return hr;
    session_->log({"GoBack"});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE WebView::GoForward() {
    if (HRESULT hr = enter("GoForward"); FAILED(hr)) return hr;
    session_->log({"GoForward"});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE WebView::GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                                    ICoreWebView2DevToolsProtocolEventReceiver**) {
    return unsupported("GetDevToolsProtocolEventReceiver");
}
// Navigations already posted or waiting on a deferral are not stopped.
HRESULT STDMETHODCALLTYPE WebView::Stop() {
    if (HRESULT hr = enter("Stop"); FAILED(hr)) return hr;
    session_->log({"Stop"});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE WebView::get_DocumentTitle(LPWSTR* title) { return give_string(L"", title); }
// The object itself is ignored; the log keeps its name alone.
HRESULT STDMETHODCALLTYPE WebView::AddHostObjectToScript(LPCWSTR name, VARIANT*) {
    if (HRESULT hr = enter("AddHostObjectToScript"); FAILED(hr)) return hr;
    session_->log({"AddHostObjectToScript", text_of(name)});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE WebView::RemoveHostObjectFromScript(LPCWSTR name) {
    if (HRESULT hr = enter("RemoveHostObjectFromScript"); FAILED(hr)) return hr;
    session_->log({"RemoveHostObjectFromScript", text_of(name)});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE WebView::OpenDevToolsWindow() {
    if (HRESULT hr = enter("OpenDevToolsWindow"); FAILED(hr)) return hr;
    session_->log({"OpenDevToolsWindow"});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE WebView::get_ContainsFullScreenElement(BOOL* contains) { return give(FALSE, contains); }
HRESULT STDMETHODCALLTYPE WebView::AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                                 const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (HRESULT hr = enter("AddWebResourceRequestedFilter"); FAILED(hr)) return hr;
    if (!uri) return E_INVALIDARG;
    session_->log({"AddWebResourceRequestedFilter", utf8(uri), std::to_string(context)});
    // The same pattern and context may be added more than once; each addition is an entry of its
    // own and needs its own removal.
    filters_.push_back({uri, context});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE WebView::RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                                    const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (HRESULT hr = enter("RemoveWebResourceRequestedFilter"); FAILED(hr)) return hr;
    if (!uri) return E_INVALIDARG;
    session_->log({"RemoveWebResourceRequestedFilter", utf8(uri), std::to_string(context)});
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
        if (it->uri == uri && it->context == context) {
            // Takes out one entry and leaves at once, since erasing invalidates the iterator.
            // After adding a filter twice, one removal leaves it in force.
            filters_.erase(it);
            return S_OK;
        }
    }
    // The request was logged before the search, so the log alone does not tell whether a filter
    // was found.
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}
HRESULT STDMETHODCALLTYPE WebView::NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) {
    return unsupported("NavigateWithWebResourceRequest");
}
HRESULT STDMETHODCALLTYPE WebView::get_CookieManager(ICoreWebView2CookieManager**) {
    return unsupported("get_CookieManager");
}
// Works after close too, since the web view holds its environment until it is destroyed.
HRESULT STDMETHODCALLTYPE WebView::get_Environment(ICoreWebView2Environment** environment) {
    return give_interface(environment_, environment);
}
HRESULT STDMETHODCALLTYPE WebView::TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) {
    return unsupported("TrySuspend");
}
HRESULT STDMETHODCALLTYPE WebView::Resume() { return unsupported("Resume"); }
HRESULT STDMETHODCALLTYPE WebView::get_IsSuspended(BOOL* suspended) { return give(FALSE, suspended); }
// The mapping is written down but not applied: a request for that host name still goes through the
// filters and the host's handler.
HRESULT STDMETHODCALLTYPE WebView::SetVirtualHostNameToFolderMapping(LPCWSTR host, LPCWSTR folder,
                                                                     COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND kind) {
    if (HRESULT hr = enter("SetVirtualHostNameToFolderMapping"); FAILED(hr)) return hr;
    session_->log({"SetVirtualHostNameToFolderMapping", text_of(host), text_of(folder), std::to_string(kind)});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE WebView::ClearVirtualHostNameToFolderMapping(LPCWSTR host) {
    if (HRESULT hr = enter("ClearVirtualHostNameToFolderMapping"); FAILED(hr)) return hr;
    session_->log({"ClearVirtualHostNameToFolderMapping", text_of(host)});
    return S_OK;
}

}  // namespace stand_in
