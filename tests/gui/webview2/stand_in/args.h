// The event arguments the stand-in raises, with what the host set on them
// readable afterwards.
#pragma once

#include "tests/gui/webview2/stand_in/stand_in.h"

namespace stand_in {

class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // text is the posted string, or with is_json the JSON of a posted object.
    WebMessageArgs(SessionPtr session, const std::wstring& source, const std::wstring& text, bool is_json)
        : Object(std::move(session), {STAND_IN_VERSION(ICoreWebView2WebMessageReceivedEventArgs)}),
          source_(source),
          text_(text),
          is_json_(is_json) {}

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return give_string(source_, value); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
        // Text that is already JSON is passed on as it is; a plain string is quoted first, so the
        // host gets valid JSON in both cases.
        return give_string(is_json_ ? text_ : json_string(text_), value);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        if (!value) return E_POINTER;
        // A posted object has no string form, so the call fails as it does in WebView2. The out
        // pointer is nulled first, so a host that frees it regardless frees null.
        if (is_json_) {
            *value = nullptr;
            return E_INVALIDARG;
        }
        return give_string(text_, value);
    }

private:
    static std::wstring json_string(const std::wstring& text) {
        std::wstring out = L"\"";
        for (const wchar_t c : text) {
            if (c == L'"' || c == L'\\') {
                out += L'\\';
                out += c;
            } else if (c < 0x20) {
                // An escape is six characters plus the terminator, so eight are enough.
                wchar_t buf[8];
                swprintf(buf, 8, L"\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += c;
            }
        }
        return out + L"\"";
    }
    std::wstring source_, text_;
    bool is_json_;
};

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    // The session is needed twice: the base gets a copy, and only the constructor body may move
    // from the parameter.
    NavigationStartingArgs(SessionPtr session, const std::wstring& uri, bool user_initiated, UINT64 id)
        : Object(session, {STAND_IN_VERSION(ICoreWebView2NavigationStartingEventArgs)}),
          uri_(uri),
          user_initiated_(user_initiated),
          id_(id) {
        // Attach adopts the returned reference without adding one, so headers_ releases it exactly
        // once. Plain assignment would add a second reference and leak the object.
        headers_.Attach(make_request_headers(std::move(session)));
    }
    // False unless a handler calls put_Cancel; with several calls the last one counts.
    bool cancelled() const { return cancel_; }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give(user_initiated_, value); }
    // Redirects are not modelled: each navigation is reported as a fresh one.
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return give(FALSE, value); }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
        return give_interface(headers_, headers);
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give(cancel_, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        // A BOOL may hold any non-zero value for true; comparing with FALSE turns 2 or -1 into
        // plain true.
        cancel_ = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id_, id); }

private:
    std::wstring uri_;
    BOOL user_initiated_;
    // Building the NavigationCompletedArgs with the same id lets the host pair the two events.
    UINT64 id_;
    bool cancel_ = false;
    ComPtr<ICoreWebView2HttpRequestHeaders> headers_;
};

class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
public:
    // Success and status are stored independently and not checked against each other, so the
    // caller must pass a pair that agrees.
    NavigationCompletedArgs(SessionPtr session, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
        : Object(std::move(session), {STAND_IN_VERSION(ICoreWebView2NavigationCompletedEventArgs)}),
          success_(success),
          status_(status),
          id_(id) {}

    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return give(success_, value); }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
        return give(status_, value);
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id_, id); }

private:
    BOOL success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
    UINT64 id_;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(SessionPtr session, const std::wstring& uri)
        : Object(std::move(session), {STAND_IN_VERSION(ICoreWebView2NewWindowRequestedEventArgs)}), uri_(uri) {}
    bool handled() const { return handled_; }
    // Independent of handled(): the host can mark the request handled without supplying a window,
    // or the reverse.
    bool given_window() const { return new_window_ != nullptr; }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
        // The ComPtr takes its own reference and releases any window set earlier. Passing null
        // clears the choice, and given_window() is false again.
        new_window_ = window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
        return give_interface(new_window_, window);
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return give(handled_, handled); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give(TRUE, value); }
    // With no deferral to take, a handler must decide before it returns, unlike with
    // ResourceRequestedArgs.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
        return unsupported("NewWindowRequestedEventArgs.GetDeferral");
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
        return unsupported("NewWindowRequestedEventArgs.get_WindowFeatures");
    }

private:
    std::wstring uri_;
    ComPtr<ICoreWebView2> new_window_;
    bool handled_ = false;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs2> {
public:
    ProcessFailedArgs(SessionPtr session, COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                      COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exit_code)
        : Object(std::move(session), {STAND_IN_VERSION(ICoreWebView2ProcessFailedEventArgs),
                                      STAND_IN_VERSION(ICoreWebView2ProcessFailedEventArgs2)}),
          kind_(kind),
          reason_(reason),
          exit_code_(exit_code) {}

    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        return give(kind_, kind);
    }
    HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override {
        return give(reason_, reason);
    }
    HRESULT STDMETHODCALLTYPE get_ExitCode(int* code) override { return give(exit_code_, code); }
    HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override {
        return give_string(L"", description);
    }
    HRESULT STDMETHODCALLTYPE get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection**) override {
        return unsupported("ProcessFailedEventArgs2.get_FrameInfosForFailedProcess");
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
    int exit_code_;
};

class AcceleratorArgs final : public Object<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    // The kind and lparam are not compared: a key-up built with lparam 0 still reports
    // IsKeyReleased as 0. The caller sets the bits it wants the host to see.
    AcceleratorArgs(SessionPtr session, COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lparam)
        : Object(std::move(session), {STAND_IN_VERSION(ICoreWebView2AcceleratorKeyPressedEventArgs)}),
          kind_(kind),
          key_(key),
          lparam_(lparam) {}
    bool handled() const { return handled_; }

    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override { return give(kind_, kind); }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override { return give(key_, key); }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override { return give(lparam_, lparam); }
    // The LPARAM of a key message, unpacked.
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
        if (!status) return E_POINTER;
        // Shifting must happen on an unsigned value, since a released key sets bit 31 and makes
        // the INT negative. For example, 0xC01C0001 unpacks to repeat count 1, scan code 0x1C, not
        // extended, no menu key, was down, and released.
        const auto bits = static_cast<UINT32>(lparam_);
        status->RepeatCount = bits & 0xFFFF;
        status->ScanCode = (bits >> 16) & 0xFF;
        status->IsExtendedKey = (bits >> 24) & 1;
        status->IsMenuKeyDown = (bits >> 29) & 1;
        status->WasKeyDown = (bits >> 30) & 1;
        status->IsKeyReleased = (bits >> 31) & 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return give(handled_, handled); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled != FALSE;
        return S_OK;
    }

private:
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    UINT key_;
    INT lparam_;
    bool handled_ = false;
};

// A request the web view makes; the host may answer at once or take a
// deferral and answer before completing it.
class ResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    // As in NavigationStartingArgs, the base copies the session so that the body can still move it
    // into the request.
    ResourceRequestedArgs(SessionPtr session, const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
        : Object(session, {STAND_IN_VERSION(ICoreWebView2WebResourceRequestedEventArgs)}), context_(context) {
        request_.Attach(make_request(std::move(session), uri));
    }
    // Tells the raiser whether to take the response when the handlers return or to wait for
    // on_deferral_complete. It stays true after the deferral completes.
    bool deferred() const { return deferred_; }
    // A borrowed pointer, null while the host has set no response. It is valid only as long as
    // this object lives and put_Response does not replace it; a caller keeping it longer needs its
    // own reference.
    ICoreWebView2WebResourceResponse* response() const { return response_.Get(); }
    // Runs when the host completes the deferral it took.
    std::function<void()> on_deferral_complete;

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        return give_interface(request_, request);
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
        return give_interface(response_, response);
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        response_ = response;
        return S_OK;
    }
    // Hands on_deferral_complete to the new deferral, so the raiser must assign the callback
    // before the handlers run.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        if (!deferral) return E_POINTER;
        // One deferral per request: a second call fails even after the first has completed, so
        // there is a single completion to wait for.
        if (deferred_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        deferred_ = true;
        *deferral = make_deferral(session_, on_deferral_complete);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        return give(context_, context);
    }

private:
    ComPtr<ICoreWebView2WebResourceRequest> request_;
    ComPtr<ICoreWebView2WebResourceResponse> response_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    bool deferred_ = false;
};

}  // namespace stand_in
