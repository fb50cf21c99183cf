// The controller (a child window of the host's window standing for the
// browser's) and the web view it holds.
#pragma once

#include <string>
#include <vector>

#include "tests/gui/webview2/stand_in/stand_in.h"

namespace stand_in {

class WebView;

// Owns its web view through a counted pointer, while the web view points back without counting.
// Like the other COM objects here it is born with one reference, which belongs to whoever creates
// it, and it ends at the last Release.
class Controller final : public Object<ICoreWebView2Controller2> {
public:
    // The environment comes by value, so the caller can move its reference in or keep one of its
    // own.
    Controller(ComPtr<Environment> environment, HWND parent);
    // Closed by the host or by the end of the browser process: the child
    // window goes, and later calls fail.
    void close(const char* why);
    bool closed() const { return closed_; }
    // Raises AcceleratorKeyPressed; false when the host did not handle it.
    bool press_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lparam);

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override;
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;
    // The class has no handler list for this event or for the two focus events below; only
    // AcceleratorKeyPressed and MoveFocusRequested have one.
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                    EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override;
    // Handlers added here go into the list behind press_key, whose result depends on what they do
    // with the key.
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                        EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    // The host's call from the COM interface. It differs only by its capital letter from
    // close(why), which also takes the reason for the log.
    HRESULT STDMETHODCALLTYPE Close() override;
    // By COM's rule the pointer handed out carries a reference of the caller's own, so a host can
    // hold the web view longer than the controller.
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override;
    // This pair is what ICoreWebView2Controller2 adds; the methods above belong to the first
    // controller interface.
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override;
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;

private:
    // Private, so code outside cannot delete a controller or put one on the stack; Release does it
    // through the virtual destructor of Object.
    ~Controller() override;
    HRESULT enter(const char* method) const;
    void place_view();

    // A counted pointer, so the environment lasts at least as long as the controller, even when
    // the host lets go of it first.
    ComPtr<Environment> environment_;
    // The owning side of the pair. The web view's pointer back is a plain one, as two counted
    // pointers would keep each other alive.
    ComPtr<WebView> web_view_;
    HWND parent_;
    // Null while there is no child window, so check it before passing it to a window function.
    HWND view_ = nullptr;
    // All zero at first, which is an empty rectangle: right minus left and bottom minus top are
    // both 0.
    RECT bounds_{};
    // A BOOL rather than a bool, the type the property calls of the interface use.
    BOOL visible_ = TRUE;
    // A factor and not a percentage: 1.0 is the normal size, 1.5 half as large again.
    double zoom_ = 1.0;
    // The order is alpha, red, green, blue, so this is opaque white; an alpha of 0 would be
    // transparent.
    COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
    bool closed_ = false;
    // The first text names the event in the log's add and remove entries, the second names the
    // interface when a handler is refused.
    Event<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed_{
        "AcceleratorKeyPressed", "ICoreWebView2AcceleratorKeyPressedEventHandler"};
    Event<ICoreWebView2MoveFocusRequestedEventHandler> move_focus_requested_{
        "MoveFocusRequested", "ICoreWebView2MoveFocusRequestedEventHandler"};
};

// Implements the newest interface of its chain, which extends the two older ones, so one object
// and one vtable serve all three. The host's calls come in through the COM methods, which log them
// and post navigations to the message loop; the plain methods do the work and raise the events
// directly. It is listed as open from construction until close or destruction.
class WebView final : public Object<ICoreWebView2_3> {
public:
    // The controller pointer is stored without a reference, so whoever passes it must see to it
    // that it is cleared before the controller goes.
    WebView(ComPtr<Environment> environment, Controller* controller);
    // The first call counts and its reason is the one logged; later calls do nothing. It closes
    // the controller too, if there still is one.
    void close(const char* why);
    // A reference into the shared session, good for as long as this web view lives; code that runs
    // later should copy the shared pointer instead.
    const Session& session() const { return *session_; }
    // Null once forget_controller was called, so callers have to check.
    Controller* controller() const { return controller_; }
    // A host can keep the web view after the controller is gone, and the plain pointer would then
    // dangle. With null here, close skips the controller.
    void forget_controller() { controller_ = nullptr; }

    // What the stand-in's commands raise (commands.cpp), and what its own
    // navigations do.
    void receive_message(const std::wstring& source, const std::wstring& text, bool is_json);
    // Raises NavigationStarting before it returns, and NavigationCompleted too unless a deferral
    // delays it. It does not test closed_ on entry; Navigate, NavigateToString and Reload test it
    // in the function they post. Those three pass false for user_initiated.
    void navigate(const std::wstring& uri, bool user_initiated);
    // Frame navigations are reported to the host as started by the user.
    void navigate_frame(const std::wstring& uri);
    // What the handlers decided shows only in the log: nothing is returned, and the current page
    // stays as it is.
    void request_new_window(const std::wstring& uri);
    // The host hears of the failure first; only the end of the browser process then closes this
    // web view and its controller.
    void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exit_code);
    // Raises WebResourceRequested when one of the host's filters matches,
    // writes down the answer, then calls done(answered) (after a deferral's
    // completion when the host took one).
    void request_resource(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                          std::function<void(bool answered)> done);

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    // Returns before any event is raised, so handlers added right after the call still see the
    // navigation.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
    // Each event counts its tokens from 1 by itself, so the first handler of NavigationStarting
    // and the first of NavigationCompleted both get 1. A token is good only for the event that
    // gave it: used on another, it could remove a different handler there.
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    // Pairs declared without parameter names, like this one, keep no handlers and fail with
    // E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                                 EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                                EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                                 EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override;
    // Also raised for a cancelled or unanswered navigation, so a handler must look at the success
    // flag. It is not raised once the web view is closed.
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                          EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                           EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                      EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                      EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
    // The handler may be null; otherwise it gets the script's id later from the message loop, not
    // within this call.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
    // A given handler receives the text null as the result, so a host cannot test here how it
    // reads other values.
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                             ICoreWebView2CapturePreviewCompletedHandler*) override;
    HRESULT STDMETHODCALLTYPE Reload() override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE
    CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override;
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override;
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) override;
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) override;
    HRESULT STDMETHODCALLTYPE GoBack() override;
    HRESULT STDMETHODCALLTYPE GoForward() override;
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                               ICoreWebView2DevToolsProtocolEventReceiver**) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                       EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) override;
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) override;
    // A handler alone receives nothing: AddWebResourceRequestedFilter must also have been called
    // with a pattern and context that fit the request.
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                            const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    // Fails with ERROR_NOT_FOUND when no entry has exactly this pattern and context.
    HRESULT STDMETHODCALLTYPE
    RemoveWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override;
    // ICoreWebView2_2
    HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler*,
                                                              EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override;
    HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*,
                                                   EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager**) override;
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override;
    // ICoreWebView2_3
    HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override;
    // Fails as unimplemented, like TrySuspend, which fits get_IsSuspended always answering no.
    HRESULT STDMETHODCALLTYPE Resume() override;
    HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* suspended) override;
    HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR host, LPCWSTR folder,
                                                                COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND kind) override;
    HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR host) override;

private:
    // Private for the same reason as the controller's: the last Release destroys the object.
    ~WebView() override;
    // Call it before touching any state and return its result when it fails; method is the name
    // the log shows.
    HRESULT enter(const char* method) const;
    // The common end of a page navigation, whether cancelled, blank or answered. On success the
    // status carries no information and is passed as unknown.
    void complete_navigation(const std::wstring& uri, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id);

    // One call of AddWebResourceRequestedFilter: the pattern is the filter's own copy of the
    // host's text, compared with '*' as a wildcard when a request comes in.
    struct Filter {
        std::wstring uri;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    };

    // Keeps the environment alive for get_Environment, even when the host has released it.
    ComPtr<Environment> environment_;
    // Not counted, since the controller already holds this web view. Null after forget_controller.
    Controller* controller_;
    ComPtr<ICoreWebView2Settings9> settings_;
    // A new web view counts as showing the blank page, so a Reload before any navigation succeeds
    // without asking the host.
    std::wstring source_ = L"about:blank";
    // The order does not matter for matching, where any entry will do; removal takes the first
    // equal one.
    std::vector<Filter> filters_;
    // Shared by page and frame navigations: a Navigate, a frame navigation and a Reload, run in
    // that order, get 1, 2 and 3.
    UINT64 next_navigation_ = 1;
    // The number of the next script id; it advances only when a completion handler is there to
    // receive it.
    int next_script_ = 1;
    // Set by close and not reset, so a closed web view stays closed. Posted functions and late
    // completions test it again when they run.
    bool closed_ = false;

    // The first event of a page navigation; its handlers can cancel what follows.
    Event<ICoreWebView2NavigationStartingEventHandler> navigation_starting_{
        "NavigationStarting", "ICoreWebView2NavigationStartingEventHandler"};
    Event<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_{
        "NavigationCompleted", "ICoreWebView2NavigationCompletedEventHandler"};
    // The same handler type as the page's event but a list of its own, so a host that wants both
    // must register twice.
    Event<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_{
        "FrameNavigationStarting", "ICoreWebView2NavigationStartingEventHandler"};
    Event<ICoreWebView2NavigationCompletedEventHandler> frame_navigation_completed_{
        "FrameNavigationCompleted", "ICoreWebView2NavigationCompletedEventHandler"};
    Event<ICoreWebView2ProcessFailedEventHandler> process_failed_{"ProcessFailed",
                                                                  "ICoreWebView2ProcessFailedEventHandler"};
    Event<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_{
        "WebMessageReceived", "ICoreWebView2WebMessageReceivedEventHandler"};
    Event<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_{
        "NewWindowRequested", "ICoreWebView2NewWindowRequestedEventHandler"};
    // Raised only for requests that pass filters_. When its handlers leave no response, the
    // request counts as unanswered.
    Event<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_{
        "WebResourceRequested", "ICoreWebView2WebResourceRequestedEventHandler"};
    Event<ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested_{
        "WindowCloseRequested", "ICoreWebView2WindowCloseRequestedEventHandler"};
};

}  // namespace stand_in
