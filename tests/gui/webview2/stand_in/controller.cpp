// The environment and the controller. The controller shows the web view as
// a child window of the host's window, painted in the default background
// colour, so that its place and visibility can be seen and measured.
#include <cstdio>

#include "tests/gui/webview2/stand_in/args.h"
#include "tests/gui/webview2/stand_in/web_view.h"

namespace stand_in {

namespace {

// The two names below tie the painted window together: make_view registers the class and stores
// the colour as a window property, view_proc reads the property when it paints, and
// put_DefaultBackgroundColor overwrites it.
constexpr wchar_t kViewClass[] = L"TarvWebViewStandInView";
constexpr wchar_t kBackgroundProperty[] = L"TarvWebViewStandInBackground";

std::string hex_handle(HWND window) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", static_cast<void*>(window));
    return buf;
}

// The colour travels as a window property, not through a pointer to the controller, so painting
// never depends on the controller's lifetime.
LRESULT CALLBACK view_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_ERASEBKGND) {
        RECT area;
        GetClientRect(window, &area);
        // The property's handle value is the COLORREF itself, not a pointer: RGB(1, 2, 3) is
        // stored as 0x030201. A missing property reads as null and so paints black.
        const auto colour = static_cast<COLORREF>(reinterpret_cast<UINT_PTR>(GetPropW(window, kBackgroundProperty)));
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(reinterpret_cast<HDC>(wparam), &area, brush);
        DeleteObject(brush);
        // A nonzero result tells Windows that the background is done. The class has no background
        // brush, so without this branch nothing would fill the area.
        return 1;
    }
    // Window properties have to be removed before the window is gone, and WM_NCDESTROY is the last
    // message it gets.
    if (message == WM_NCDESTROY) RemovePropW(window, kBackgroundProperty);
    return DefWindowProcW(window, message, wparam, lparam);
}

// The view starts visible but with no size, so nothing shows until place_view gives it bounds. The
// result is null when the window cannot be made, which is why the controller tests view_ before
// each use.
HWND make_view(HWND parent) {
    HINSTANCE module =
        register_window_class(kViewClass, view_proc, LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    HWND view = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                                nullptr, module, nullptr);
    if (view) SetPropW(view, kBackgroundProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(RGB(255, 255, 255))));
    return view;
}

}  // namespace

Environment::Environment(SessionPtr session)
    : Object(std::move(session), {STAND_IN_VERSION(ICoreWebView2Environment)}) {}

// Checks the call at once but delivers the controller later, from the message loop, so the handler
// never runs inside this call. The log record comes before the argument checks, so a call with a
// null handler or a dead parent is written down too.
HRESULT STDMETHODCALLTYPE Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    if (HRESULT hr = session_->check_thread("CreateCoreWebView2Controller"); FAILED(hr)) return hr;
    session_->log({"CreateCoreWebView2Controller", hex_handle(parent)});
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    // The reference in kept is captured by the posted function, so the handler lives until it has
    // been invoked even if the host releases its own.
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> kept =
        ask<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            *session_, handler, "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler");
    if (!kept) return E_NOINTERFACE;
    // Holding the environment here keeps it alive until the posted function has run, since the
    // controller is built from it.
    ComPtr<Environment> self(this);
    post([kept, self, parent] {
        // The parent may have gone while the browser was starting.
        if (!IsWindow(parent)) {
            kept->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
            return;
        }
        ComPtr<ICoreWebView2Controller> controller;
        // Attach takes over the first reference without adding one. After Invoke the local pointer
        // lets go, so a handler that does not add its own reference sees the controller and its
        // window destroyed on return.
        controller.Attach(new Controller(self, parent));
        kept->Invoke(S_OK, controller.Get());
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Environment::get_BrowserVersionString(LPWSTR* version) {
    return give_string(L"120.0.2210.91 stand-in", version);
}
HRESULT STDMETHODCALLTYPE Environment::add_NewBrowserVersionAvailable(
    ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) {
    return unsupported("add_NewBrowserVersionAvailable");
}
HRESULT STDMETHODCALLTYPE Environment::remove_NewBrowserVersionAvailable(EventRegistrationToken) {
    return unsupported("remove_NewBrowserVersionAvailable");
}

// The session comes from the environment, so the environment, the controller and the web view
// write to the same log and answer to the same thread.
Controller::Controller(ComPtr<Environment> environment, HWND parent)
    : Object(environment->session(),
             {STAND_IN_VERSION(ICoreWebView2Controller), STAND_IN_VERSION(ICoreWebView2Controller2)}),
      environment_(environment),
      parent_(parent) {
    view_ = make_view(parent);
    web_view_.Attach(new WebView(environment, this));
}

Controller::~Controller() {
    // The web view was given this controller in the constructor, and a host that got it through
    // get_CoreWebView2 may hold it longer. It must forget the controller before the controller's
    // memory goes.
    if (web_view_) web_view_->forget_controller();
    // After close the handle is null, so the window is not destroyed twice.
    if (view_) DestroyWindow(view_);
}

// Shuts the controller, its window and its web view once; later calls return without a second
// record. The reason goes into the log and on to the web view.
void Controller::close(const char* why) {
    if (closed_) return;
    // Set before the window is destroyed, because DestroyWindow sends messages synchronously and a
    // call coming back in must already find the controller closed.
    closed_ = true;
    session_->log({"closed", "controller", why});
    if (view_) DestroyWindow(view_);
    view_ = nullptr;
    if (web_view_) web_view_->close(why);
}

// The gate at the top of most methods: the wrong thread is refused first, then a closed
// controller, and both refusals are logged. Close and the two working remove methods do not pass
// through it, so they are not refused after closing.
HRESULT Controller::enter(const char* method) const {
    if (HRESULT hr = session_->check_thread(method); FAILED(hr)) return hr;
    if (!closed_) return S_OK;
    session_->log({"after-close", method});
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

// Brings the window into line with bounds_ and visible_; setters store their value first and then
// call this.
void Controller::place_view() {
    if (!view_) return;
    // Bounds are edges while SetWindowPos wants a size: left 10, top 20, right 110, bottom 70
    // gives a window at 10,20 that is 100 wide and 50 high. SWP_NOZORDER makes the null second
    // argument ignored.
    SetWindowPos(view_, nullptr, bounds_.left, bounds_.top, bounds_.right - bounds_.left, bounds_.bottom - bounds_.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // SW_SHOWNA shows the window without activating it, so placing the view does not take
    // activation from the host.
    ShowWindow(view_, visible_ ? SW_SHOWNA : SW_HIDE);
}

// Raises the accelerator event for a key and returns the handlers' verdict. The args object is
// read only after fire, and the local reference keeps it alive until then.
bool Controller::press_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lparam) {
    ComPtr<AcceleratorArgs> args;
    args.Attach(new AcceleratorArgs(session_, kind, key, lparam));
    accelerator_key_pressed_.fire(static_cast<ICoreWebView2Controller*>(this), args.Get());
    return args->handled();
}

HRESULT STDMETHODCALLTYPE Controller::get_IsVisible(BOOL* visible) {
    if (HRESULT hr = enter("get_IsVisible"); FAILED(hr)) return hr;
    return give(visible_, visible);
}
HRESULT STDMETHODCALLTYPE Controller::put_IsVisible(BOOL visible) {
    if (HRESULT hr = enter("put_IsVisible"); FAILED(hr)) return hr;
    // Any nonzero BOOL becomes TRUE, so a value of 5 is stored and logged as 1.
    visible_ = visible ? TRUE : FALSE;
    session_->log({"put_IsVisible", std::to_string(visible_)});
    place_view();
    return S_OK;
}
HRESULT STDMETHODCALLTYPE Controller::get_Bounds(RECT* bounds) {
    if (HRESULT hr = enter("get_Bounds"); FAILED(hr)) return hr;
    return give(bounds_, bounds);
}
HRESULT STDMETHODCALLTYPE Controller::put_Bounds(RECT bounds) {
    if (HRESULT hr = enter("put_Bounds"); FAILED(hr)) return hr;
    bounds_ = bounds;
    session_->log({"put_Bounds", std::to_string(bounds.left), std::to_string(bounds.top), std::to_string(bounds.right),
                   std::to_string(bounds.bottom)});
    place_view();
    return S_OK;
}
HRESULT STDMETHODCALLTYPE Controller::get_ZoomFactor(double* zoom) {
    if (HRESULT hr = enter("get_ZoomFactor"); FAILED(hr)) return hr;
    return give(zoom_, zoom);
}
HRESULT STDMETHODCALLTYPE Controller::put_ZoomFactor(double zoom) {
    if (HRESULT hr = enter("put_ZoomFactor"); FAILED(hr)) return hr;
    zoom_ = zoom;
    // std::to_string writes a double with six decimals, so a zoom of 1.5 is logged as 1.500000.
    session_->log({"put_ZoomFactor", std::to_string(zoom)});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE Controller::add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                            EventRegistrationToken*) {
    return unsupported("add_ZoomFactorChanged");
}
HRESULT STDMETHODCALLTYPE Controller::remove_ZoomFactorChanged(EventRegistrationToken) {
    return unsupported("remove_ZoomFactorChanged");
}
HRESULT STDMETHODCALLTYPE Controller::SetBoundsAndZoomFactor(RECT bounds, double zoom) {
    if (HRESULT hr = enter("SetBoundsAndZoomFactor"); FAILED(hr)) return hr;
    // Both values are stored before the one log record and the one placement, so a combined call
    // does not show up as two separate changes.
    bounds_ = bounds;
    zoom_ = zoom;
    session_->log({"SetBoundsAndZoomFactor", std::to_string(bounds.left), std::to_string(bounds.top),
                   std::to_string(bounds.right), std::to_string(bounds.bottom), std::to_string(zoom)});
    place_view();
    return S_OK;
}
HRESULT STDMETHODCALLTYPE Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    if (HRESULT hr = enter("MoveFocus"); FAILED(hr)) return hr;
    session_->log({"MoveFocus", std::to_string(reason)});
    // The reason is only logged; the focus goes to the view window whichever direction was asked
    // for.
    if (view_) SetFocus(view_);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE Controller::add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) {
    if (HRESULT hr = enter("add_MoveFocusRequested"); FAILED(hr)) return hr;
    return move_focus_requested_.add(*session_, handler, token);
}
HRESULT STDMETHODCALLTYPE Controller::remove_MoveFocusRequested(EventRegistrationToken token) {
    return move_focus_requested_.remove(*session_, token);
}
HRESULT STDMETHODCALLTYPE Controller::add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) {
    return unsupported("add_GotFocus");
}
HRESULT STDMETHODCALLTYPE Controller::remove_GotFocus(EventRegistrationToken) { return unsupported("remove_GotFocus"); }
HRESULT STDMETHODCALLTYPE Controller::add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) {
    return unsupported("add_LostFocus");
}
HRESULT STDMETHODCALLTYPE Controller::remove_LostFocus(EventRegistrationToken) {
    return unsupported("remove_LostFocus");
}
HRESULT STDMETHODCALLTYPE Controller::add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                                EventRegistrationToken* token) {
    if (HRESULT hr = enter("add_AcceleratorKeyPressed"); FAILED(hr)) return hr;
    return accelerator_key_pressed_.add(*session_, handler, token);
}
HRESULT STDMETHODCALLTYPE Controller::remove_AcceleratorKeyPressed(EventRegistrationToken token) {
    return accelerator_key_pressed_.remove(*session_, token);
}
HRESULT STDMETHODCALLTYPE Controller::get_ParentWindow(HWND* parent) {
    if (HRESULT hr = enter("get_ParentWindow"); FAILED(hr)) return hr;
    return give(parent_, parent);
}
HRESULT STDMETHODCALLTYPE Controller::put_ParentWindow(HWND parent) {
    if (HRESULT hr = enter("put_ParentWindow"); FAILED(hr)) return hr;
    session_->log({"put_ParentWindow", hex_handle(parent)});
    parent_ = parent;
    // The window is moved to the new parent, not made again, so its colour property stays with it.
    if (view_) SetParent(view_, parent);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE Controller::NotifyParentWindowPositionChanged() {
    if (HRESULT hr = enter("NotifyParentWindowPositionChanged"); FAILED(hr)) return hr;
    session_->log({"NotifyParentWindowPositionChanged"});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE Controller::Close() {
    // Only the thread is checked here, so closing twice succeeds: the second call logs Close
    // again, and close then returns early.
    if (HRESULT hr = session_->check_thread("Close"); FAILED(hr)) return hr;
    session_->log({"Close"});
    close("by the host");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE Controller::get_CoreWebView2(ICoreWebView2** web_view) {
    if (HRESULT hr = enter("get_CoreWebView2"); FAILED(hr)) return hr;
    return give_interface(web_view_, web_view);
}
HRESULT STDMETHODCALLTYPE Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) {
    if (HRESULT hr = enter("get_DefaultBackgroundColor"); FAILED(hr)) return hr;
    return give(background_, color);
}
HRESULT STDMETHODCALLTYPE Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
    if (HRESULT hr = enter("put_DefaultBackgroundColor"); FAILED(hr)) return hr;
    // The stored colour keeps its alpha for the getter and the log, but the painted colour is made
    // from red, green and blue alone.
    background_ = color;
    session_->log({"put_DefaultBackgroundColor", std::to_string(color.A), std::to_string(color.R),
                   std::to_string(color.G), std::to_string(color.B)});
    if (view_) {
        SetPropW(view_, kBackgroundProperty,
                 reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(RGB(color.R, color.G, color.B))));
        // The last argument asks for the background to be erased, which leads to WM_ERASEBKGND and
        // so to view_proc reading the new property.
        InvalidateRect(view_, nullptr, TRUE);
    }
    return S_OK;
}

}  // namespace stand_in
