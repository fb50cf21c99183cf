// Web resources: requests, the host's responses, HTTP headers, deferrals.
#include <map>

#include "tests/gui/webview2/stand_in/stand_in.h"

namespace stand_in {

namespace {

// Header names compare without regard to letter case, as HTTP has them.
struct NoCase {
    // Two names are the same key when neither sorts before the other, so Content-Type and
    // content-type share one entry.
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};
using HeaderMap = std::map<std::wstring, std::wstring, NoCase>;

// Holds one value per name, unlike ResponseHeaders, which keeps repeated names.
class RequestHeaders final : public Object<ICoreWebView2HttpRequestHeaders> {
public:
    explicit RequestHeaders(SessionPtr session)
        : Object(std::move(session), {STAND_IN_VERSION(ICoreWebView2HttpRequestHeaders)}) {}

    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        // A null name takes the same path as an unknown one and gives ERROR_NOT_FOUND; it must not
        // reach find, which would build a string from it.
        auto it = name ? headers_.find(name) : headers_.end();
        if (it == headers_.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return give_string(it->second, value);
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) override {
        return unsupported("HttpRequestHeaders.GetHeaders");
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
        return give(name && headers_.count(name), value);
    }
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
        if (!name || !value) return E_INVALIDARG;
        // Setting a name again replaces the value but keeps the first spelling: Accept with a,
        // then accept with b, leaves Accept with b.
        headers_[name] = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
        // Removing a name that is absent, or null, still succeeds.
        if (name) headers_.erase(name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override {
        return unsupported("HttpRequestHeaders.GetIterator");
    }

private:
    HeaderMap headers_;
};

// Keeps the headers twice: text_ is the block as given, which Response::record reports, and lines_
// is the parsed form used for lookups. Whatever changes one has to change the other.
class ResponseHeaders final : public Object<ICoreWebView2HttpResponseHeaders> {
public:
    ResponseHeaders(SessionPtr session, const std::wstring& text)
        : Object(std::move(session), {STAND_IN_VERSION(ICoreWebView2HttpResponseHeaders)}), text_(text) {
        // "Name: value" lines separated by CRLF (or LF).
        size_t start = 0;
        // For A: 1, CRLF, B:2 the first pass finds the line feed at 5, drops the carriage return
        // and stores A with 1; start becomes 6. The second finds no line feed, takes 9 as the end
        // and stores B with 2; start becomes 10 and the loop ends.
        while (start < text.size()) {
            size_t end = text.find(L'\n', start);
            if (end == std::wstring::npos) end = text.size();
            std::wstring line = text.substr(start, end - start);
            if (!line.empty() && line.back() == L'\r') line.pop_back();
            const size_t colon = line.find(L':');
            // A line without a colon gets no entry in lines_ but remains in text_.
            if (colon != std::wstring::npos) {
                // Skips the spaces after the colon; a line that ends there gets an empty value.
                size_t value = colon + 1;
                while (value < line.size() && line[value] == L' ') ++value;
                lines_.push_back({line.substr(0, colon), line.substr(value)});
            }
            start = end + 1;
        }
    }
    const std::wstring& text() const { return text_; }

    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
        if (!name || !value) return E_INVALIDARG;
        lines_.push_back({name, value});
        // The separator goes only between lines, so the first header appended to an empty block
        // has no CRLF before it and the block never gains one at its end.
        text_ += (text_.empty() ? L"" : L"\r\n") + std::wstring(name) + L": " + value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
        return give(find(name) != nullptr, value);
    }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        const std::wstring* found = find(name);
        if (!found) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return give_string(*found, value);
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) override {
        return unsupported("HttpResponseHeaders.GetHeaders");
    }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override {
        return unsupported("HttpResponseHeaders.GetIterator");
    }

private:
    // Returns the first match when a name is repeated, and null for an unknown or null name. The
    // pointer leads into lines_ and holds only until the next append, so callers use it at once.
    const std::wstring* find(LPCWSTR name) const {
        for (const auto& [n, v] : lines_)
            if (name && _wcsicmp(n.c_str(), name) == 0) return &v;
        return nullptr;
    }
    std::wstring text_;
    std::vector<std::pair<std::wstring, std::wstring>> lines_;
};

// A private identity, so that a response the host hands back can be read
// only when it is one the stand-in made.
// {2B8E3C51-7A0D-4F7C-9B1E-5D3A6C0F4E21}
constexpr IID kOwnResponse = {0x2b8e3c51, 0x7a0d, 0x4f7c, {0x9b, 0x1e, 0x5d, 0x3a, 0x6c, 0x0f, 0x4e, 0x21}};

// The response object handed to the host. It also answers to kOwnResponse, which is how
// read_response recognises it and gets to record.
class Response final : public Object<ICoreWebView2WebResourceResponse> {
public:
    Response(SessionPtr session, IStream* content, int status, const std::wstring& reason, const std::wstring& headers)
        : Object(session, {STAND_IN_VERSION(ICoreWebView2WebResourceResponse), Version{"own", kOwnResponse}}),
          content_(content),
          status_(status),
          reason_(reason) {
        // The session is moved only here, after the base class has taken its copy; moving it in
        // the initialiser would leave nothing for the headers.
        headers_.Attach(new ResponseHeaders(std::move(session), headers));
    }
    // Copies the response as it stands now, including changes the host made through the setters or
    // the headers object. Reading moves the position of the content stream.
    void record(ResponseRecord* out) const {
        out->status = status_;
        out->reason = utf8(reason_.c_str());
        out->headers = utf8(headers_->text().c_str());
        // Cleared before the content test, so a response without content leaves an empty body and
        // not that of an earlier record.
        out->body.clear();
        if (!content_) return;
        char buf[65536];
        // A stream may report its end as success with no bytes read, so the loop has to watch the
        // count as well as the result.
        ULONG n = 0;
        while (SUCCEEDED(content_->Read(buf, sizeof buf, &n)) && n > 0) out->body.append(buf, n);
    }

    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return give_interface(content_, content); }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        // The smart pointer adds a reference to the new stream and releases the old one; null
        // leaves the response without content.
        content_ = content;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
        return give_interface(headers_, headers);
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override { return give(status_, status); }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
        status_ = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return give_string(reason_, reason); }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override { return take_string(reason_, reason); }

private:
    ComPtr<IStream> content_;
    int status_;
    std::wstring reason_;
    ComPtr<ResponseHeaders> headers_;
};

// A request starts as a GET with no content and empty headers, and the host can change each of
// these through the interface.
class Request final : public Object<ICoreWebView2WebResourceRequest> {
public:
    Request(SessionPtr session, const std::wstring& uri)
        : Object(session, {STAND_IN_VERSION(ICoreWebView2WebResourceRequest)}), uri_(uri) {
        // Attach adopts the first reference that make_request_headers returns; a plain assignment
        // would add another and leak the object.
        headers_.Attach(make_request_headers(std::move(session)));
    }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override { return take_string(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return give_string(method_, method); }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override { return take_string(method_, method); }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return give_interface(content_, content); }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        content_ = content;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
        return give_interface(headers_, headers);
    }

private:
    std::wstring uri_;
    std::wstring method_ = L"GET";
    ComPtr<IStream> content_;
    ComPtr<ICoreWebView2HttpRequestHeaders> headers_;
};

// Carries a callback to be run when the host calls Complete, at most once.
class Deferral final : public Object<ICoreWebView2Deferral> {
public:
    Deferral(SessionPtr session, std::function<void()> done)
        : Object(std::move(session), {STAND_IN_VERSION(ICoreWebView2Deferral)}), done_(std::move(done)) {}

    HRESULT STDMETHODCALLTYPE Complete() override {
        // An empty callback means that Complete has already been called, or that none was given.
        if (!done_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        auto done = std::move(done_);
        // A moved-from std::function has no specified content, so it is emptied explicitly. This
        // comes before the call so that a Complete made from inside done is refused, and no member
        // is touched after done returns.
        done_ = nullptr;
        done();
        return S_OK;
    }

private:
    std::function<void()> done_;
};

}  // namespace

HRESULT STDMETHODCALLTYPE Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                                 LPCWSTR headers,
                                                                 ICoreWebView2WebResourceResponse** response) {
    if (HRESULT hr = session_->check_thread("CreateWebResourceResponse"); FAILED(hr)) return hr;
    if (!response) return E_POINTER;
    // Null texts become empty ones here, so the log and the Response constructor always get real
    // strings.
    const std::wstring reason_text = reason ? reason : L"";
    const std::wstring header_text = headers ? headers : L"";
    session_->log(
        {"CreateWebResourceResponse", std::to_string(status), utf8(reason_text.c_str()), utf8(header_text.c_str())});
    *response = new Response(session_, content, status, reason_text, header_text);
    return S_OK;
}

// Returns false, with out left as it was, for null or for an object that does not know the private
// identity, such as a host's own implementation. That test is what makes the cast to Response
// below valid.
bool read_response(ICoreWebView2WebResourceResponse* response, ResponseRecord* out) {
    ComPtr<ICoreWebView2WebResourceResponse> own;
    if (!response || FAILED(response->QueryInterface(kOwnResponse, reinterpret_cast<void**>(own.GetAddressOf()))))
        return false;
    static_cast<Response*>(own.Get())->record(out);
    return true;
}

// Like the other two factories here, returns an object whose first reference belongs to the
// caller, who should attach it and not add another.
ICoreWebView2HttpRequestHeaders* make_request_headers(SessionPtr session) {
    return new RequestHeaders(std::move(session));
}

ICoreWebView2WebResourceRequest* make_request(SessionPtr session, const std::wstring& uri) {
    return new Request(std::move(session), uri);
}

ICoreWebView2Deferral* make_deferral(SessionPtr session, std::function<void()> done) {
    return new Deferral(std::move(session), std::move(done));
}

}  // namespace stand_in
