// The stand-in WebView2 runtime, for tests only (never installed or
// shipped): a DLL with the runtime's file name and exports that implements
// the interfaces of gui/win32/webview2/webview2.h, writes down what the host asks
// and raises the events a test commands. README.md says how to drive it.
#pragma once

#include <windows.h>

#include <wrl/client.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gui/win32/webview2/webview2.h"
#include "tests/gui/webview2/stand_in/channel.h"

namespace stand_in {

using Microsoft::WRL::ComPtr;

std::string utf8(const wchar_t* text);
std::wstring wide(const std::string& text);
// A copy the caller frees with CoTaskMemFree, as the runtime hands out texts.
HRESULT give_string(const std::wstring& text, LPWSTR* out);

// Registers a window class of the module proc is in (again, harmlessly,
// when it is registered already); that module.
HINSTANCE register_window_class(const wchar_t* name, WNDPROC proc, HCURSOR cursor = nullptr);

// The shapes of the runtime's property calls: a getter hands out a value, or
// an interface with a reference of the caller's own; a setter stores.
template <class Out, class V>
HRESULT give(V value, Out* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}
template <class I, class From>
HRESULT give_interface(const ComPtr<From>& from, I** out) {
    if (!out) return E_POINTER;
    *out = from.Get();
    if (*out) (*out)->AddRef();
    return S_OK;
}
inline HRESULT take_string(std::wstring& to, LPCWSTR from) {
    to = from ? from : L"";
    return S_OK;
}

// What an environment was made with: where its log goes, which versioned
// interfaces it withholds (an "older runtime"), and the thread it lives on.
class Session {
public:
    Session();  // reads the environment variables of channel.h
    void log(const std::vector<std::string>& fields) const;
    // False when the interface, or one it extends, is withheld.
    bool offers(const char* interface_name) const;
    // RPC_E_WRONG_THREAD (written down) for a call from another thread.
    HRESULT check_thread(const char* method) const;

private:
    std::wstring log_path_;
    std::set<std::string> withheld_;
    DWORD thread_;
};
using SessionPtr = std::shared_ptr<const Session>;

// Runs fn later from the calling thread's message loop, the way the runtime
// delivers completions and events. False when no command window could be
// made for the thread.
bool post(std::function<void()> fn);
bool ensure_command_window();

// A COM object that answers IUnknown and the interfaces of one version
// chain (ICoreWebView2, ICoreWebView2_2, ...), each through the same
// vtable, minus those the session withholds.
struct Version {
    const char* name;
    IID iid;
};
#define STAND_IN_VERSION(I) \
    stand_in::Version { #I, __uuidof(I) }

template <class Top>
class Object : public Top {
public:
    Object(SessionPtr session, std::vector<Version> chain) : session_(std::move(session)), chain_(std::move(chain)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        bool withheld = false;
        for (const Version& v : chain_) {
            withheld = withheld || !session_->offers(v.name);
            if (iid != v.iid) continue;
            if (withheld) {
                session_->log({"QueryInterface", v.name, "E_NOINTERFACE"});
                return E_NOINTERFACE;
            }
            break;
        }
        if (iid != __uuidof(IUnknown) && !answers(iid)) return E_NOINTERFACE;
        *out = static_cast<Top*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    virtual ~Object() = default;
    bool answers(REFIID iid) const {
        for (const Version& v : chain_)
            if (iid == v.iid) return true;
        return false;
    }
    // Unused methods say so in the log and fail as unimplemented.
    HRESULT unsupported(const char* method) const {
        session_->log({"unsupported", method});
        return E_NOTIMPL;
    }

    SessionPtr session_;

private:
    std::vector<Version> chain_;
    LONG references_ = 1;
};

// Asks a handler object for its own interface, as the runtime does before it
// keeps or calls one; a refusal is written down.
template <class Handler>
ComPtr<Handler> ask(const Session& session, IUnknown* object, const char* name) {
    ComPtr<Handler> handler;
    if (object && FAILED(object->QueryInterface(__uuidof(Handler), reinterpret_cast<void**>(handler.GetAddressOf()))))
        session.log({"handler-refused", name});
    return handler;
}

// The handlers registered for one event, in the order they were added.
template <class Handler>
class Event {
public:
    Event(const char* event, const char* handler) : event_(event), handler_(handler) {}

    HRESULT add(const Session& session, Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token) return E_POINTER;
        ComPtr<Handler> kept = ask<Handler>(session, handler, handler_);
        if (!kept) return E_NOINTERFACE;
        token->value = next_++;
        handlers_.push_back({token->value, kept});
        session.log({"add", event_});
        return S_OK;
    }
    HRESULT remove(const Session& session, EventRegistrationToken token) {
        for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
            if (it->first != token.value) continue;
            handlers_.erase(it);
            session.log({"remove", event_});
            return S_OK;
        }
        return S_OK;
    }
    template <class... Args>
    void fire(Args... args) {
        auto handlers = handlers_;  // a handler may remove itself
        for (auto& entry : handlers) entry.second->Invoke(args...);
    }

private:
    const char* event_;
    const char* handler_;
    std::vector<std::pair<INT64, ComPtr<Handler>>> handlers_;
    INT64 next_ = 1;
};

class WebView;
class Controller;

class Environment final : public Object<ICoreWebView2Environment> {
public:
    explicit Environment(SessionPtr session);
    const SessionPtr& session() const { return session_; }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                             EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override;
};

// The response the host made; what the log shows of it.
struct ResponseRecord {
    int status = 0;
    std::string reason, headers, body;
};
// Reads a response the host gave back (its body from the stream's current
// position, as the engine reads it). False for an object that is not one of
// ours.
bool read_response(ICoreWebView2WebResourceResponse* response, ResponseRecord* out);

ICoreWebView2HttpRequestHeaders* make_request_headers(SessionPtr session);
ICoreWebView2WebResourceRequest* make_request(SessionPtr session, const std::wstring& uri);
// A deferral that runs done once, at its first Complete.
ICoreWebView2Deferral* make_deferral(SessionPtr session, std::function<void()> done);
ICoreWebView2Settings9* make_settings(SessionPtr session);

// The web view; the stand-in's commands go to the newest one still open.
WebView* newest_web_view();
int run_command(const std::vector<std::string>& fields);

ICoreWebView2Controller2* make_controller(ComPtr<Environment> environment, HWND parent);

}  // namespace stand_in
