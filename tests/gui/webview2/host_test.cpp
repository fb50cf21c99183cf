// A small host against the stand-in runtime, through our declarations:
// environment, controller and web view on a plain window; what the host
// asks shows in the stand-in's log; events the test raises reach the
// host's handlers; handler objects answer QueryInterface by IID; an older
// runtime refuses the versioned interfaces it does not have.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "tests/gui/webview2/support.h"

namespace {

using namespace webview_test;
using tarv_test::TempTree;
using Line = std::vector<std::string>;

// The one top-level address the host allows. The trailing slash matters twice: NavigationStarting
// compares whole strings against this text, and the resource filter is this text plus "*".
constexpr char kOrigin[] = "https://tarvvovad.example/";
// The escapes are two three-byte UTF-8 sequences, so the tests that compare the served body also
// check that non-ASCII bytes arrive unchanged.
constexpr char kPage[] = "<!doctype html><p>tarvvovad \xE6\x90\x9C\xE7\xB4\xA2</p>";
constexpr char kPageHeaders[] = "Content-Type: text/html; charset=utf-8";

std::string utf8(const std::wstring& s) { return wide_to_utf8(s); }

// The stand-in, registered once for this test program under a key of its
// own.
const WebViewRuntime& stand_in_runtime() {
    // Kept through a pointer that is not deleted, so its destructor does not run when the program
    // exits.
    static TempTree* tree = new TempTree("webview-runtime");  // loaded until the end
    static Registration* registration = nullptr;
    static WebViewRuntime runtime;
    if (!registration) {
        const WebViewPlaces places{utf8_to_wide(tree->dir("program")), private_key()};
        // The key must hold the folder before webview_load_runtime below reads it; the other way
        // round the lookup would find no entry.
        registration = new Registration(HKEY_LOCAL_MACHINE, places.client_state_key,
                                        utf8_to_wide(make_runtime_folder(tree->path("runtimes"), "120.0.2210.91")));
        runtime = webview_load_runtime(places);
    }
    return runtime;
}

// A plain window with a web view made the way the program makes one, and
// handlers that write down what they see ("seen") and keep the page at our
// address: other top-level navigations, every frame navigation and every
// new window are refused, Alt+F4 is taken.
class TestHost {
public:
    // The controller is closed while its parent window still exists, and only then is the window
    // destroyed. Both checks are needed because start() can return early with either one unset.
    // The ComPtr members drop their references after this body.
    ~TestHost() {
        if (controller) controller->Close();
        if (window) DestroyWindow(window);
    }

    // Brings the host up to a loaded page: window, environment, web view, first navigation. S_OK
    // means that the first NavigationCompleted has arrived, so a test can begin with the page in
    // place. E_PENDING means that pump_until gave up on one of the waits; other failures are
    // passed on from the step that failed.
    HRESULT start(const std::wstring& data_folder) {
        window = make_plain_window();
        if (!window) return HRESULT_FROM_WIN32(GetLastError());
        // E_PENDING serves as the mark for "no answer yet". The wait below ends as soon as the
        // completion handler overwrites it, with success or with an error.
        HRESULT result = E_PENDING;
        auto* on_environment = make_webview_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&](HRESULT r, ICoreWebView2Environment* e) {
                result = r;
                // Assigning to the ComPtr takes a reference, which keeps the environment alive
                // after the callback returns.
                environment = e;
                return S_OK;
            });
        HRESULT hr = webview_create_environment(stand_in_runtime(), data_folder, on_environment);
        // A new handler starts with one reference, which belongs to this function. It is given up
        // right after the call, whether the call succeeded or not, so the early returns below leak
        // nothing.
        on_environment->Release();
        // A failed call returns here rather than waiting in the loop for a completion.
        if (FAILED(hr)) return hr;
        if (!pump_until([&] { return result != E_PENDING; })) return E_PENDING;
        if (FAILED(result)) return result;
        if (FAILED(hr = make_web_view())) return hr;
        // Navigation starts only after make_web_view has set the filter and added the handlers.
        // Started earlier, its events and the request for the page could pass before anyone
        // listens.
        if (FAILED(hr = web_view->Navigate(utf8_to_wide(kOrigin).c_str()))) return hr;
        // Navigate only begins the work; the NavigationCompleted handler raises the counter while
        // messages are pumped.
        return pump_until([&] { return navigations_completed > 0; }) ? S_OK : E_PENDING;
    }

    // Makes a controller and web view on the existing window and environment, configures them and
    // adds the handlers, but does not navigate. It is separate from start() so that a test can
    // call it again after the browser process has ended. The environment and window must already
    // be there.
    HRESULT make_web_view() {
        HRESULT result = E_PENDING;
        auto* on_controller = make_webview_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [&](HRESULT r, ICoreWebView2Controller* c) {
                result = r;
                // Takes a reference, so the controller outlives the callback; the destructor later
                // closes whichever controller is held here.
                controller = c;
                return S_OK;
            });
        HRESULT hr = environment->CreateCoreWebView2Controller(window, on_controller);
        on_controller->Release();
        if (FAILED(hr)) return hr;
        if (!pump_until([&] { return result != E_PENDING; })) return E_PENDING;
        if (FAILED(result)) return result;
        // On a second call this still points to the old web view, which is let go before the new
        // one is stored.
        web_view.Reset();
        if (FAILED(hr = controller->get_CoreWebView2(&web_view))) return hr;

        ComPtr<ICoreWebView2Settings> settings;
        web_view->get_Settings(&settings);
        // From here to the end of the method the calls are logged in the order they are made, and
        // the first test compares that order exactly. Moving a line means changing its expected
        // list too.
        settings->put_IsScriptEnabled(TRUE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        ComPtr<ICoreWebView2Settings3> settings3;
        // Versioned interfaces are asked for and skipped when refused. That lets the same setup
        // run on an older runtime, which then simply keeps its default for this setting.
        if (SUCCEEDED(settings.As(&settings3))) settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        ComPtr<ICoreWebView2Controller2> controller2;
        // The colour is given as alpha, red, green, blue: fully opaque, then 245 three times for a
        // light grey.
        if (SUCCEEDED(controller.As(&controller2))) controller2->put_DefaultBackgroundColor({255, 245, 245, 245});
        RECT area;
        GetClientRect(window, &area);
        // A client rectangle starts at 0,0, so its right and bottom are the width and height, and
        // the web view fills the window.
        controller->put_Bounds(area);

        web_view->AddWebResourceRequestedFilter(utf8_to_wide(std::string(kOrigin) + "*").c_str(),
                                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        add_handlers();
        // The null handler means that nobody waits for the script to be registered; only the
        // result of the call itself is passed back.
        return web_view->AddScriptToExecuteOnDocumentCreated(L"window.bridge = 1;", nullptr);
    }

    // Hands over the lines collected so far and leaves the list empty, so the next check sees only
    // what happened in between.
    std::vector<std::string> take_seen() { return std::exchange(seen, {}); }

    // A plain handle owned by this object and destroyed in its destructor.
    HWND window = nullptr;
    // Needed for the whole life of the host: answer() creates responses from it, and
    // make_web_view() can create a further controller from it.
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> web_view;
    std::vector<std::string> seen;
    // Counts failed and cancelled navigations as well as successful ones. start() waits for it to
    // leave zero, and nothing resets it.
    int navigations_completed = 0;
    // A handler that answers a resource request later, through a deferral.
    bool defer_resources = false;
    // Filled by the WebResourceRequested handler when defer_resources is set. The test then calls
    // Complete on it itself.
    ComPtr<ICoreWebView2Deferral> deferral;
    // Holds a reference to the event arguments past the end of the event, so that answer() can
    // still put a response into them.
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> deferred_args;

private:
    // Adds one handler for an event of the web view. The handler type is deduced from the adder,
    // so a caller names just the event and a lambda whose parameters fit it. The reference from
    // creation is released after adding, which leaves the lifetime to the web view. The token is
    // dropped because no handler is removed later.
    template <class Handler, class Fn>
    void add(HRESULT (STDMETHODCALLTYPE ICoreWebView2::*adder)(Handler*, EventRegistrationToken*), Fn fn) {
        Handler* handler = make_webview_handler<Handler>(fn);
        EventRegistrationToken token;
        (web_view.Get()->*adder)(handler, &token);
        handler->Release();
    }

    void add_handlers() {
        // The handlers capture this, so the host must stay at the same address and outlive its web
        // view. The destructor closes the controller for that reason.
        add(&ICoreWebView2::add_NavigationStarting,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                LPWSTR uri = nullptr;
                BOOL user = FALSE;
                args->get_Uri(&uri);
                args->get_IsUserInitiated(&user);
                const std::string address = text(uri);
                seen.push_back("NavigationStarting " + address + (user ? " by the page" : " by the host"));
                // The whole address has to match, so even another path under our origin is refused
                // as a top-level page. The refused navigation still completes, with success 0.
                if (address != kOrigin) args->put_Cancel(TRUE);
                return S_OK;
            });
        add(&ICoreWebView2::add_NavigationCompleted,
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                BOOL success = FALSE;
                COREWEBVIEW2_WEB_ERROR_STATUS status;
                args->get_IsSuccess(&success);
                args->get_WebErrorStatus(&status);
                ++navigations_completed;
                // Both values are written as numbers: "1 0" for a page that loaded, "0 14" for a
                // navigation cancelled above, 14 being the status for a cancelled operation.
                seen.push_back("NavigationCompleted " + std::to_string(success) + " " + std::to_string(status));
                return S_OK;
            });
        add(&ICoreWebView2::add_FrameNavigationStarting,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                seen.push_back("FrameNavigationStarting " + text(uri));
                // There is no comparison with kOrigin here, so a frame may not load even our own
                // page.
                args->put_Cancel(TRUE);
                return S_OK;
            });
        add(&ICoreWebView2::add_NewWindowRequested,
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                seen.push_back("NewWindowRequested " + text(uri));
                // Marking the request handled without supplying a window keeps a new one from
                // opening.
                args->put_Handled(TRUE);
                return S_OK;
            });
        add(&ICoreWebView2::add_WebMessageReceived,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                LPWSTR source = nullptr, message = nullptr, json = nullptr;
                args->get_Source(&source);
                // This call fails with E_INVALIDARG when the page posted something other than a
                // string, while the JSON form exists for both. For the string __close__ the JSON
                // is the same text in quotes; for the object {"a":1} only the JSON is recorded.
                // The source is written down and not checked, so messages from other addresses
                // show up too.
                const HRESULT as_string = args->TryGetWebMessageAsString(&message);
                args->get_WebMessageAsJson(&json);
                seen.push_back("WebMessageReceived " + text(source) +
                               (SUCCEEDED(as_string)        ? " string " + text(message)
                                : as_string == E_INVALIDARG ? " not a string"
                                                            : " error") +
                               " json " + text(json));
                return S_OK;
            });
        add(&ICoreWebView2::add_ProcessFailed, [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind;
            args->get_ProcessFailedKind(&kind);
            std::string line = "ProcessFailed " + std::to_string(kind);
            // Reason and exit code belong to a later version of the arguments. If that version or
            // either value is not available, the line ends after the kind; otherwise it reads, for
            // example, "ProcessFailed 1 reason 3 exit 7".
            ComPtr<ICoreWebView2ProcessFailedEventArgs2> args2;
            COREWEBVIEW2_PROCESS_FAILED_REASON reason;
            int exit_code = 0;
            if (SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&args2))) && SUCCEEDED(args2->get_Reason(&reason)) &&
                SUCCEEDED(args2->get_ExitCode(&exit_code)))
                line += " reason " + std::to_string(reason) + " exit " + std::to_string(exit_code);
            seen.push_back(line);
            return S_OK;
        });
        add(&ICoreWebView2::add_WebResourceRequested,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                ComPtr<ICoreWebView2WebResourceRequest> request;
                LPWSTR uri = nullptr;
                COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
                args->get_Request(&request);
                request->get_Uri(&uri);
                args->get_ResourceContext(&context);
                // The context is written as its enum number: 1 for a document, 2 for a stylesheet,
                // 6 for a script.
                seen.push_back("WebResourceRequested " + text(uri) + " " + std::to_string(context));
                if (defer_resources) {
                    // The arguments are kept and a deferral is taken before the handler returns.
                    // Without the deferral the request would count as finished at that point, with
                    // no response set.
                    deferred_args = args;
                    return args->GetDeferral(&deferral);
                }
                return answer(args);
            });
        // This event belongs to the controller and not to the web view, so add() does not fit its
        // adder and the same steps are written out here.
        ICoreWebView2AcceleratorKeyPressedEventHandler* keys =
            make_webview_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
                [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                    COREWEBVIEW2_KEY_EVENT_KIND kind;
                    UINT key = 0;
                    args->get_KeyEventKind(&kind);
                    args->get_VirtualKey(&key);
                    seen.push_back("AcceleratorKeyPressed " + std::to_string(kind) + " " + std::to_string(key));
                    // F4 arrives as a system key while Alt is held, so the kind is part of the
                    // test: kind 2 with key 115 is taken, and F4 without Alt is left to the page.
                    if (kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN && key == VK_F4) args->put_Handled(TRUE);
                    return S_OK;
                });
        EventRegistrationToken token;
        controller->add_AcceleratorKeyPressed(keys, &token);
        keys->Release();
    }

public:
    // Serves the page from memory.
    HRESULT answer(ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<IStream> stream;
        // The "- 1" leaves out the terminating null, which would otherwise be served as a last
        // byte of the body. Attach takes over the reference that SHCreateMemStream returns; a
        // plain assignment would add a second one.
        stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(kPage), sizeof kPage - 1));
        ComPtr<ICoreWebView2WebResourceResponse> response;
        HRESULT hr = environment->CreateWebResourceResponse(stream.Get(), 200, L"OK",
                                                            utf8_to_wide(kPageHeaders).c_str(), &response);
        if (FAILED(hr)) return hr;
        return args->put_Response(response.Get());
    }
};

class WebViewHost : public ::testing::Test {
protected:
    void SetUp() override {
        // Loads the runtime before this test's log is opened, so the later start() finds it ready.
        stand_in_runtime();
        // The log has to exist before the host starts, because the first test expects the lines
        // written while the controller is made.
        log_ = std::make_unique<StandInLog>(tree_);
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use
        // host_.web_view without checking it.
        ASSERT_EQ(host_.start(utf8_to_wide(tree_.dir("data"))), S_OK);
    }
    int send(const std::vector<std::string>& command) { return stand_in_send(GetCurrentProcessId(), command); }

    // Members are destroyed in reverse order: the host closes its web view first, then the log
    // goes, and the folder both of them use goes last.
    TempTree tree_{"webview-host"};
    std::unique_ptr<StandInLog> log_;
    TestHost host_;
};

TEST_F(WebViewHost, IsMadeOnAPlainWindowAndServesThePageFromMemory) {
    char parent[32];
    std::snprintf(parent, sizeof parent, "%p", static_cast<void*>(host_.window));
    RECT area;
    GetClientRect(host_.window, &area);
    const std::string page(kPage);
    const std::string origin(kOrigin);
    // In this order: what the host set up, then the engine's navigation.
    const std::vector<Line> expected = {
        {"CreateCoreWebView2Controller", parent},
        {"put_IsScriptEnabled", "1"},
        {"put_AreDevToolsEnabled", "0"},
        {"put_AreDefaultContextMenusEnabled", "0"},
        {"put_AreBrowserAcceleratorKeysEnabled", "0"},
        {"put_DefaultBackgroundColor", "255", "245", "245", "245"},
        {"put_Bounds", "0", "0", std::to_string(area.right), std::to_string(area.bottom)},
        {"AddWebResourceRequestedFilter", origin + "*", "0"},
        {"AddScriptToExecuteOnDocumentCreated", "window.bridge = 1;"},
        {"Navigate", origin},
        {"NavigationStarting", origin, "allowed"},
        {"WebResourceRequested", origin, "1"},
        {"CreateWebResourceResponse", "200", "OK", kPageHeaders},
        {"WebResourceResponse", origin, "200", "OK", kPageHeaders, page},
        {"NavigationCompleted", origin, "1", "0"},
    };
    std::vector<Line> got;
    // Keeps the log lines whose first word occurs in the expected list. Other kinds of line may
    // come and go without breaking the test, but a repeated, missing or reordered line of a listed
    // kind fails the comparison.
    for (const Line& line : log_->lines()) {
        const bool wanted = std::any_of(expected.begin(), expected.end(),
                                        [&](const Line& e) { return !line.empty() && line[0] == e[0]; });
        if (wanted) got.push_back(line);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(host_.take_seen(), (std::vector<std::string>{"NavigationStarting https://tarvvovad.example/ by the host",
                                                           "WebResourceRequested https://tarvvovad.example/ 1",
                                                           "NavigationCompleted 1 0"}));
    LPWSTR source = nullptr;
    ASSERT_EQ(host_.web_view->get_Source(&source), S_OK);
    EXPECT_EQ(text(source), origin);
}

TEST_F(WebViewHost, ExecuteScriptIsRecordedAndCompletesFromTheLoop) {
    // Quotes, brackets and two non-ASCII characters are in the script so that the logged line
    // shows it arrives whole after conversion to UTF-8.
    const std::wstring script = L"window.__tarvCallResults['c1']({\"ok\":true,\"name\":\"\u62a5\u544a\"});";
    HRESULT completion = E_PENDING;
    std::string result;
    auto* handler = make_webview_handler<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT r, LPCWSTR json) {
        completion = r;
        // The check comes first because a std::wstring must not be built from a null pointer.
        result = json ? utf8(json) : "(null)";
        return S_OK;
    });
    // Reading the new lines once drops those from the start of the host, so the next read holds
    // just the ExecuteScript line.
    log_->new_lines();
    ASSERT_EQ(host_.web_view->ExecuteScript(script.c_str(), handler), S_OK);
    handler->Release();
    // This must be checked before any messages are pumped; the handler may run only once the loop
    // does.
    EXPECT_EQ(completion, E_PENDING) << "completed inside the call";
    EXPECT_EQ(log_->new_lines(), (std::vector<Line>{{"ExecuteScript", utf8(script)}}));
    ASSERT_TRUE(pump_until([&] { return completion != E_PENDING; }));
    EXPECT_EQ(completion, S_OK);
    EXPECT_EQ(result, "null");
    // Without a completion handler the script is recorded just the same.
    ASSERT_EQ(host_.web_view->ExecuteScript(L"1 + 1", nullptr), S_OK);
    EXPECT_EQ(log_->new_lines(), (std::vector<Line>{{"ExecuteScript", "1 + 1"}}));
}

// Each command raises its event in the host; "seen" is what the host's
// handlers found in the arguments, "logged" what the stand-in wrote down
// of the host's answer.
struct EventCase {
    const char* name;
    std::vector<std::string> command;
    std::vector<std::string> seen;
    std::vector<Line> logged;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

// Joins the running host of WebViewHost with a parameter, so each case gets a fresh host, window
// and log.
class WebViewEvents : public WebViewHost, public ::testing::WithParamInterface<EventCase> {};

TEST_P(WebViewEvents, ReachTheHostsHandlers) {
    const EventCase& c = GetParam();
    // Drops the events and log lines of the first page load, which every case would otherwise see.
    host_.take_seen();
    log_->new_lines();
    // The checks follow without pumping messages: the events have been raised and answered by the
    // time send returns.
    ASSERT_EQ(send(c.command), 1);
    EXPECT_EQ(host_.take_seen(), c.seen);
    std::vector<Line> logged = log_->new_lines();
    // Stops here on an empty log, since front() below needs at least one line.
    ASSERT_FALSE(logged.empty());
    Line command{"command"};
    command.insert(command.end(), c.command.begin(), c.command.end());
    EXPECT_EQ(logged.front(), command);
    logged.erase(logged.begin());
    EXPECT_EQ(logged, c.logged);
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores. In the cancelled navigation no WebResourceRequested line is expected, because the
// refusal comes before the page is asked for. The key case gives 0x41 and expects 65, which covers
// hexadecimal input.
INSTANTIATE_TEST_SUITE_P(
    Commands, WebViewEvents,
    ::testing::Values(
        EventCase{"web_message",
                  {"web-message", kOrigin, "__call__:searchFiles:c1:[\"a:b\",\"desktop\",0,200,1]"},
                  {"WebMessageReceived https://tarvvovad.example/ string "
                   "__call__:searchFiles:c1:[\"a:b\",\"desktop\",0,200,1] json "
                   "\"__call__:searchFiles:c1:[\\\"a:b\\\",\\\"desktop\\\",0,200,1]\""},
                  {}},
        EventCase{"web_message_from_another_address",
                  {"web-message", "https://elsewhere.example/x", "__close__"},
                  {"WebMessageReceived https://elsewhere.example/x string __close__ json \"__close__\""},
                  {}},
        EventCase{"web_message_that_is_not_a_string",
                  {"web-message-json", kOrigin, "{\"a\":1}"},
                  {"WebMessageReceived https://tarvvovad.example/ not a string json {\"a\":1}"},
                  {}},
        EventCase{"navigation_elsewhere_cancelled",
                  {"navigate", "https://elsewhere.example/"},
                  {"NavigationStarting https://elsewhere.example/ by the page", "NavigationCompleted 0 14"},
                  {{"NavigationStarting", "https://elsewhere.example/", "cancelled"},
                   {"NavigationCompleted", "https://elsewhere.example/", "0", "14"}}},
        EventCase{"navigation_to_our_page_served",
                  {"navigate", kOrigin},
                  {"NavigationStarting https://tarvvovad.example/ by the page",
                   "WebResourceRequested https://tarvvovad.example/ 1", "NavigationCompleted 1 0"},
                  {{"NavigationStarting", kOrigin, "allowed"},
                   {"WebResourceRequested", kOrigin, "1"},
                   {"CreateWebResourceResponse", "200", "OK", kPageHeaders},
                   {"WebResourceResponse", kOrigin, "200", "OK", kPageHeaders, kPage},
                   {"NavigationCompleted", kOrigin, "1", "0"}}},
        EventCase{"frame_navigation_cancelled",
                  {"frame-navigate", "https://frame.example/"},
                  {"FrameNavigationStarting https://frame.example/"},
                  {{"FrameNavigationStarting", "https://frame.example/", "cancelled"}}},
        EventCase{"new_window_handled",
                  {"new-window", "https://popup.example/"},
                  {"NewWindowRequested https://popup.example/"},
                  {{"NewWindowRequested", "https://popup.example/", "handled"}}},
        EventCase{"render_process_exited",
                  {"process-failed", "render-exited", "3", "7"},
                  {"ProcessFailed 1 reason 3 exit 7"},
                  {{"ProcessFailed", "1", "3", "7"}}},
        EventCase{"alt_f4_taken",
                  {"accelerator", "system-key-down", "115"},
                  {"AcceleratorKeyPressed 2 115"},
                  {{"AcceleratorKeyPressed", "system-key-down", "115", "handled"}}},
        EventCase{"other_key_left_to_the_page",
                  {"accelerator", "key-down", "0x41"},
                  {"AcceleratorKeyPressed 0 65"},
                  {{"AcceleratorKeyPressed", "key-down", "65", "unhandled"}}},
        EventCase{"resource_of_our_page",
                  {"resource", "https://tarvvovad.example/style.css", "2"},
                  {"WebResourceRequested https://tarvvovad.example/style.css 2"},
                  {{"WebResourceRequested", "https://tarvvovad.example/style.css", "2"},
                   {"CreateWebResourceResponse", "200", "OK", kPageHeaders},
                   {"WebResourceResponse", "https://tarvvovad.example/style.css", "200", "OK", kPageHeaders, kPage}}},
        EventCase{"resource_outside_the_filter",
                  {"resource", "https://elsewhere.example/x.png", "3"},
                  {},
                  {{"WebResourceRequested", "https://elsewhere.example/x.png", "3", "unfiltered"}}}),
    [](const ::testing::TestParamInfo<EventCase>& test) { return std::string(test.param.name); });

TEST_F(WebViewHost, CommandsItDoesNotKnowAreRefused) {
    host_.take_seen();
    // Four ways to be wrong: an unknown name, a missing address, an unknown kind and a key that is
    // not a number. Each must return 0 and reach no handler.
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"no-such-command"}, {"navigate"}, {"process-failed", "no-such-kind"}, {"accelerator", "key-down", "x"}})
        EXPECT_EQ(send(command), 0) << command[0];
    EXPECT_TRUE(host_.take_seen().empty());
    EXPECT_FALSE(log_->find({"command-refused"}).empty());
}

// When the browser process ends, the web view goes with it: its calls
// fail, and the host makes a new one from the same environment.
TEST_F(WebViewHost, BrowserProcessEndClosesTheWebView) {
    host_.take_seen();
    ASSERT_EQ(send({"process-failed", "browser-exited"}), 1);
    EXPECT_EQ(host_.take_seen(), (std::vector<std::string>{"ProcessFailed 0 reason 0 exit 1"}));
    // The host still holds its reference, so the call can be made; it reports an invalid state
    // instead of navigating.
    EXPECT_EQ(host_.web_view->Navigate(L"https://tarvvovad.example/"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    EXPECT_EQ(log_->find({"after-close"}), (Line{"after-close", "Navigate"}));
    EXPECT_EQ(send({"navigate", kOrigin}), 0) << "a closed web view took a command";

    // Lets the dead controller go before a new one is stored. The window and the environment are
    // reused.
    host_.controller.Reset();
    ASSERT_EQ(host_.make_web_view(), S_OK);
    ASSERT_EQ(send({"navigate", kOrigin}), 1);
    // Loading the page raises several events; the last one is enough to show that the new web view
    // works and has its handlers.
    EXPECT_EQ(host_.take_seen().back(), "NavigationCompleted 1 0");
}

TEST_F(WebViewHost, AResourceCanBeAnsweredLaterThroughADeferral) {
    // From here on the handler takes a deferral and returns without a response.
    host_.defer_resources = true;
    log_->new_lines();
    ASSERT_EQ(send({"resource", "https://tarvvovad.example/late.js", "6"}), 1);
    // find returns the matching line, or an empty one if there is none. A size of 4 therefore says
    // that the line is there and has nothing after "deferred".
    EXPECT_EQ(log_->find({"WebResourceRequested", "https://tarvvovad.example/late.js", "6", "deferred"}).size(), 4u);
    EXPECT_TRUE(log_->find({"WebResourceResponse", "https://tarvvovad.example/late.js"}).empty()) << "answered early";
    ASSERT_TRUE(host_.deferral);
    // Puts the response into the kept arguments; it goes out only with Complete on the next line.
    ASSERT_EQ(host_.answer(host_.deferred_args.Get()), S_OK);
    ASSERT_EQ(host_.deferral->Complete(), S_OK);
    EXPECT_EQ(log_->find({"WebResourceResponse", "https://tarvvovad.example/late.js"}),
              (Line{"WebResourceResponse", "https://tarvvovad.example/late.js", "200", "OK", kPageHeaders, kPage}));
    // A deferral can be completed once; the second call reports an invalid state.
    EXPECT_EQ(host_.deferral->Complete(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) << "completed twice";
}

// Our handler objects answer their own interface and IUnknown, nothing
// else, and go away with their last reference.
TEST(WebViewHandlers, AnswerTheirOwnIidAndIUnknownOnly) {
    // A probe for the handler's lifetime. The lambda holds a copy, so the count is 2 while the
    // handler lives and falls back to 1 when it is destroyed.
    auto alive = std::make_shared<int>(0);
    ICoreWebView2WebMessageReceivedEventHandler* handler =
        make_webview_handler<ICoreWebView2WebMessageReceivedEventHandler>(
            [alive](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) { return S_OK; });
    EXPECT_EQ(alive.use_count(), 2);

    void* out = nullptr;
    EXPECT_EQ(handler->QueryInterface(__uuidof(ICoreWebView2WebMessageReceivedEventHandler), &out), S_OK);
    EXPECT_EQ(out, handler);
    // A successful QueryInterface adds a reference. Each is released at once, or the counts
    // checked at the end would be off.
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(handler->QueryInterface(__uuidof(IUnknown), &out), S_OK);
    EXPECT_EQ(out, handler);
    static_cast<IUnknown*>(out)->Release();
    for (const IID& other : {__uuidof(ICoreWebView2NavigationStartingEventHandler),
                             __uuidof(ICoreWebView2WebMessageReceivedEventArgs), __uuidof(IDispatch)}) {
        // Starts from a non-null value, so the null check below proves that a refusal clears the
        // pointer and does not just leave it alone.
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(handler->QueryInterface(other, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(handler->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);

    // A result of 2 shows that the handler began with one reference and that the queries above
    // left the count balanced.
    EXPECT_EQ(handler->AddRef(), 2u);
    EXPECT_EQ(handler->Release(), 1u);
    EXPECT_EQ(alive.use_count(), 2);
    EXPECT_EQ(handler->Release(), 0u);
    EXPECT_EQ(alive.use_count(), 1) << "the handler outlived its last reference";
}

// A handler that does not answer for its own interface (here: one that
// only admits to IUnknown) is refused, as the runtime refuses it.
class IUnknownOnly final : public ICoreWebView2WebMessageReceivedEventHandler {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = iid == __uuidof(IUnknown) ? this : nullptr;
        // No reference is added for the pointer handed out, because the object is not counted: it
        // lives on the test's stack.
        return *out ? S_OK : E_NOINTERFACE;
    }
    // A fixed count. The object ends with its scope, so Release must not delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) override {
        return S_OK;
    }
};

TEST_F(WebViewHost, TheRuntimeAsksHandlersForTheirOwnIid) {
    IUnknownOnly wrong;
    EventRegistrationToken token;
    EXPECT_EQ(host_.web_view->add_WebMessageReceived(&wrong, &token), E_NOINTERFACE);
    EXPECT_EQ(log_->find({"handler-refused"}),
              (Line{"handler-refused", "ICoreWebView2WebMessageReceivedEventHandler"}));
}

// An older runtime: the stand-in told to leave out some versioned
// interfaces refuses them (and every later version of the same family);
// the host reaches each by QueryInterface and goes on without it.
struct OlderRuntimeCase {
    const char* name;
    const wchar_t* without;
    // The refused interfaces among those probed. This list can be longer than the one above:
    // leaving out ICoreWebView2Settings5 also refuses ICoreWebView2Settings9.
    std::vector<const char*> refused;
};
void PrintTo(const OlderRuntimeCase& c, std::ostream* os) { *os << c.name; }

// Not based on WebViewHost, whose SetUp would start the host before the variable is set.
class OlderRuntime : public ::testing::TestWithParam<OlderRuntimeCase> {};

TEST_P(OlderRuntime, RefusesTheVersionsItLacks) {
    const OlderRuntimeCase& c = GetParam();
    TempTree tree("webview-older");
    StandInLog log(tree);
    SetEnvironmentVariableW(kStandInWithoutVariable, c.without);
    TestHost host;
    const HRESULT started = host.start(L"");
    // Cleared before the result is asserted, so that a failed start does not carry the setting
    // into later tests.
    SetEnvironmentVariableW(kStandInWithoutVariable, nullptr);
    ASSERT_EQ(started, S_OK);

    ComPtr<ICoreWebView2Settings> settings;
    ASSERT_EQ(host.web_view->get_Settings(&settings), S_OK);
    // The object pointers are borrowed from the host and from settings above, which outlive the
    // loop.
    struct Probe {
        const char* name;
        IUnknown* object;
        IID iid;
    };
    const Probe probes[] = {
        {"ICoreWebView2_2", host.web_view.Get(), __uuidof(ICoreWebView2_2)},
        {"ICoreWebView2_3", host.web_view.Get(), __uuidof(ICoreWebView2_3)},
        {"ICoreWebView2Controller2", host.controller.Get(), __uuidof(ICoreWebView2Controller2)},
        {"ICoreWebView2Settings2", settings.Get(), __uuidof(ICoreWebView2Settings2)},
        {"ICoreWebView2Settings3", settings.Get(), __uuidof(ICoreWebView2Settings3)},
        {"ICoreWebView2Settings5", settings.Get(), __uuidof(ICoreWebView2Settings5)},
        {"ICoreWebView2Settings9", settings.Get(), __uuidof(ICoreWebView2Settings9)},
    };
    for (const Probe& p : probes) {
        // The names are compared as strings; comparing two const char pointers would compare
        // addresses.
        const bool expect_refused = std::find_if(c.refused.begin(), c.refused.end(), [&](const char* r) {
                                        return std::string(r) == p.name;
                                    }) != c.refused.end();
        ComPtr<IUnknown> got;
        // An interface pointer of whichever version is stored as IUnknown, which works because
        // every COM interface derives from it. The ComPtr then releases it.
        const HRESULT hr = p.object->QueryInterface(p.iid, reinterpret_cast<void**>(got.GetAddressOf()));
        EXPECT_EQ(hr, expect_refused ? E_NOINTERFACE : S_OK) << p.name;
        EXPECT_EQ(got == nullptr, expect_refused) << p.name;
    }
    // The host left out what the runtime lacks, and nothing else.
    const bool has_controller2 =
        std::find(c.refused.begin(), c.refused.end(), std::string_view("ICoreWebView2Controller2")) == c.refused.end();
    // make_web_view sets the colour only if it gets ICoreWebView2Controller2, so the log line is
    // there exactly when the interface is.
    EXPECT_EQ(!log.find({"put_DefaultBackgroundColor"}).empty(), has_controller2);
    // Whatever is left out, the page must still load.
    EXPECT_EQ(log.find({"NavigationCompleted"}), (Line{"NavigationCompleted", kOrigin, "1", "0"}));
}

// An empty list leaves nothing out. The last case names one interface from each family, and those
// three names refuse all seven probes, later versions included.
INSTANTIATE_TEST_SUITE_P(
    Versions, OlderRuntime,
    ::testing::Values(
        OlderRuntimeCase{"current", L"", {}},
        OlderRuntimeCase{"without_controller2", L"ICoreWebView2Controller2", {"ICoreWebView2Controller2"}},
        OlderRuntimeCase{"without_settings5_and_later",
                         L"ICoreWebView2Settings5",
                         {"ICoreWebView2Settings5", "ICoreWebView2Settings9"}},
        OlderRuntimeCase{"first_release",
                         L"ICoreWebView2_2,ICoreWebView2Controller2,ICoreWebView2Settings2",
                         {"ICoreWebView2_2", "ICoreWebView2_3", "ICoreWebView2Controller2", "ICoreWebView2Settings2",
                          "ICoreWebView2Settings3", "ICoreWebView2Settings5", "ICoreWebView2Settings9"}}),
    [](const ::testing::TestParamInfo<OlderRuntimeCase>& test) { return std::string(test.param.name); });

}  // namespace
