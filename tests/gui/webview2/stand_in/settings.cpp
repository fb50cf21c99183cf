// The web view's settings, up to ICoreWebView2Settings9, with the engine's
// documented defaults. Every change is written down.
#include "tests/gui/webview2/stand_in/stand_in.h"

namespace stand_in {

namespace {

// Makes the getter, the setter and the field for one flag. The setter turns any nonzero value into
// TRUE before storing and logging it, so 5 is logged as 1; reads are not logged. The text begins
// with public and ends with private, so uses can follow one another, but the class must name its
// access again after the last one.
#define STAND_IN_FLAG(Name, initial)                                                  \
public:                                                                               \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {                      \
        if (HRESULT hr = session_->check_thread("get_" #Name); FAILED(hr)) return hr; \
        if (!value) return E_POINTER;                                                 \
        *value = Name##_;                                                             \
        return S_OK;                                                                  \
    }                                                                                 \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                       \
        if (HRESULT hr = session_->check_thread("put_" #Name); FAILED(hr)) return hr; \
        Name##_ = value ? TRUE : FALSE;                                               \
        session_->log({"put_" #Name, std::to_string(Name##_)});                       \
        return S_OK;                                                                  \
    }                                                                                 \
                                                                                      \
private:                                                                              \
    BOOL Name##_ = initial;

// Settings are stored and reported back, and nothing in this class acts on them; a test sees a
// change through the getter or the session's log. The class stays hidden, so other code reaches it
// through make_settings.
class Settings final : public Object<ICoreWebView2Settings9> {
public:
    // ICoreWebView2Settings9 inherits the earlier versions, so one object can serve all nine
    // interfaces listed here.
    explicit Settings(SessionPtr session)
        : Object(std::move(session),
                 {STAND_IN_VERSION(ICoreWebView2Settings), STAND_IN_VERSION(ICoreWebView2Settings2),
                  STAND_IN_VERSION(ICoreWebView2Settings3), STAND_IN_VERSION(ICoreWebView2Settings4),
                  STAND_IN_VERSION(ICoreWebView2Settings5), STAND_IN_VERSION(ICoreWebView2Settings6),
                  STAND_IN_VERSION(ICoreWebView2Settings7), STAND_IN_VERSION(ICoreWebView2Settings8),
                  STAND_IN_VERSION(ICoreWebView2Settings9)}) {}

    // The interfaces fix the vtable order; here they follow the IDL's order
    // for reading.
    STAND_IN_FLAG(IsScriptEnabled, TRUE)
    STAND_IN_FLAG(IsWebMessageEnabled, TRUE)
    STAND_IN_FLAG(AreDefaultScriptDialogsEnabled, TRUE)
    STAND_IN_FLAG(IsStatusBarEnabled, TRUE)
    STAND_IN_FLAG(AreDevToolsEnabled, TRUE)
    STAND_IN_FLAG(AreDefaultContextMenusEnabled, TRUE)
    STAND_IN_FLAG(AreHostObjectsAllowed, TRUE)
    STAND_IN_FLAG(IsZoomControlEnabled, TRUE)
    STAND_IN_FLAG(IsBuiltInErrorPageEnabled, TRUE)
    STAND_IN_FLAG(AreBrowserAcceleratorKeysEnabled, TRUE)
    STAND_IN_FLAG(IsPasswordAutosaveEnabled, FALSE)
    STAND_IN_FLAG(IsGeneralAutofillEnabled, TRUE)
    STAND_IN_FLAG(IsPinchZoomEnabled, TRUE)
    STAND_IN_FLAG(IsSwipeNavigationEnabled, TRUE)
    STAND_IN_FLAG(IsReputationCheckingRequired, TRUE)
    STAND_IN_FLAG(IsNonClientRegionSupportEnabled, FALSE)

public:
    // The caller gets its own copy, to be freed with CoTaskMemFree, so a later put_UserAgent does
    // not alter a text already handed out.
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override { return give_string(user_agent_, value); }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
        if (HRESULT hr = session_->check_thread("put_UserAgent"); FAILED(hr)) return hr;
        // Null is taken as an empty user agent; it does not bring back the initial text.
        user_agent_ = value ? value : L"";
        session_->log({"put_UserAgent", utf8(user_agent_.c_str())});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) override {
        return give(hidden_pdf_items_, value);
    }
    HRESULT STDMETHODCALLTYPE put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) override {
        hidden_pdf_items_ = value;
        // The items are bit flags and are logged as one decimal number: hiding save (1) and print
        // (2) together is written as 3.
        session_->log({"put_HiddenPdfToolbarItems", std::to_string(value)});
        return S_OK;
    }

private:
    std::wstring user_agent_ = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) StandIn/1.0";
    // No bits set means that no toolbar item is hidden at the start.
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS hidden_pdf_items_ = COREWEBVIEW2_PDF_TOOLBAR_ITEMS_NONE;
};

#undef STAND_IN_FLAG

}  // namespace

// The first reference belongs to the caller. The newest interface is returned, and the earlier
// ones can be had from it by plain conversion.
ICoreWebView2Settings9* make_settings(SessionPtr session) { return new Settings(std::move(session)); }

}  // namespace stand_in
