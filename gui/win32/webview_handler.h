// Handler objects for the web view's completions and events: one small COM
// object per callback, holding a function with the handler's Invoke
// parameters. The runtime asks each object for its own interface by IID
// (QueryInterface answers that interface and IUnknown, nothing else), keeps
// the references it takes and releases them when done; the object deletes
// itself at its last Release. Reference counts are atomic, although every
// call comes on the UI thread.
//
//   ICoreWebView2WebMessageReceivedEventHandler* h =
//       make_webview_handler<ICoreWebView2WebMessageReceivedEventHandler>(
//           [](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) { return S_OK; });
//   webview->add_WebMessageReceived(h, &token);
//   h->Release();  // the web view holds its own reference
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

#include "gui/win32/webview2/webview2.h"

template <class Interface, class Invoke = decltype(&Interface::Invoke)>
class WebViewHandler;

template <class Interface, class... Args>
class WebViewHandler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    // A new object with one reference, which the caller owns.
    static Interface* make(Function fn) { return new WebViewHandler(std::move(fn)); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == __uuidof(Interface) || iid == __uuidof(IUnknown)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

private:
    explicit WebViewHandler(Function fn) : fn_(std::move(fn)) {}
    ~WebViewHandler() = default;

    LONG references_ = 1;
    Function fn_;
};

template <class Interface, class Fn>
Interface* make_webview_handler(Fn&& fn) {
    return WebViewHandler<Interface>::make(std::forward<Fn>(fn));
}
