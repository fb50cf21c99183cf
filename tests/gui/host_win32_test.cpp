// The Win32 GUI host, in process: window styles and placement, resize
// borders and corners, the fade-in, the close sequence and the loop,
// visibility with and without the tray icon, the tray's events and menu,
// the clipboard, one instance per session (with a second process) and the
// request that ends it, the process's application id.
// Runs under Wine in the test prefix (scripts/test-windows.sh), whose
// display DPI is 96, on a desktop of its own (main), as do the programs it
// starts.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/win32/host_internal.h"
#include "runtime/handle.h"
#include "tests/support/values.h"
#include "text/utf16_win32.h"

using namespace tarv::gui;
using tarv::Ref;

namespace {

// Every call of the recording function, as text: strings as they are,
// ints as "int N".
std::vector<std::string> g_events;

Value* record(Value** args, int32_t argc) {
    Value* a = argc > 0 ? args[0] : nullptr;
    if (a && value_is_string(a)) {
        g_events.push_back(value_text(a));
    } else if (a && value_is_int(a)) {
        g_events.push_back("int " + std::to_string(value_as_i64(a)));
    } else {
        g_events.push_back("?");
    }
    return value_null();
}

using test_values::dict_of;

// The program's own window: frameless, fixed size, centred.
Ref app_options() {
    return dict_of({{"frameless", value_bool(true)},
                    {"resizable", value_bool(false)},
                    {"center", value_bool(true)},
                    {"transparent", value_bool(false)}});
}

int32_t create(Value* opts, int64_t width = 400, int64_t height = 300) {
    Ref w(value_int(width));
    Ref h(value_int(height));
    Ref id(gui_create_window(nullptr, w, h, opts));
    return static_cast<int32_t>(value_as_i64(id));
}

HWND hwnd_of(int32_t id) {
    WindowRecord* rec = find_window(id);
    return rec ? rec->hwnd : nullptr;
}

// Dispatches the thread's messages for about ms milliseconds.
void pump(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (GetTickCount64() < end);
}

// Dispatches the thread's messages until done() or ms milliseconds have
// passed; answers done().
bool pump_until(const std::function<bool()>& done, DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (!done() && GetTickCount64() < end) pump(10);
    return done();
}

// The desktop of this test program and the programs it starts, as
// STARTUPINFO's lpDesktop names it ("window station\\desktop"; main).
std::wstring g_desktop;

STARTUPINFOW on_our_desktop() {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.lpDesktop = g_desktop.empty() ? nullptr : g_desktop.data();
    return si;
}

BYTE layered_alpha(HWND hwnd) {
    BYTE alpha = 0;
    DWORD flags = 0;
    EXPECT_TRUE(GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags));
    return alpha;
}

std::string clipboard_text() {
    std::string text;
    if (!OpenClipboard(nullptr)) return "(clipboard busy)";
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            text = wide_to_utf8(p);
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return text;
}

// The files of CF_HDROP as a program that pastes files reads them
// (DragQueryFileW), and the shell's "Preferred DropEffect" (0: none).
struct ClipboardFiles {
    std::vector<std::string> paths;
    DWORD effect = 0;
};
ClipboardFiles clipboard_files() {
    ClipboardFiles out;
    if (!OpenClipboard(nullptr)) return out;
    if (HANDLE h = GetClipboardData(CF_HDROP)) {
        auto drop = static_cast<HDROP>(h);
        const UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
            path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
            out.paths.push_back(wide_to_utf8(path));
        }
    }
    if (HANDLE h = GetClipboardData(RegisterClipboardFormatW(L"Preferred DropEffect"))) {
        if (const auto* p = static_cast<const DWORD*>(GlobalLock(h))) {
            out.effect = *p;
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return out;
}

// A stand-in for the shell's notification area as Wine's shell32 reaches
// it (the test prefix runs no shell of its own): Shell_NotifyIconW finds
// the top-level window of class Shell_TrayWnd and sends it WM_COPYDATA with
// the NIM_ message as dwData and the icon's window as wParam. It keeps which
// windows have an icon, as the shell does, and may refuse every icon (a
// shell that is not ready). One per test program, on the program's own
// desktop (main): Shell_NotifyIconW of another program never finds it, nor
// ours theirs.
class StandInShell {
public:
    StandInShell() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"Shell_TrayWnd";
        RegisterClassExW(&wc);
        current_ = this;
        hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                wc.hInstance, nullptr);
    }
    ~StandInShell() {
        DestroyWindow(hwnd_);
        current_ = nullptr;
    }
    bool holds(HWND owner) const { return icons.count(owner) != 0; }
    // Explorer restarted: every icon is forgotten, and top-level windows
    // hear TaskbarCreated (here only the tray's, not every program's).
    void restart() {
        icons.clear();
        SendMessageW(tray_window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    }

    std::set<HWND> icons;
    bool refuse = false;
    bool version4 = true;  // false: a shell older than Vista

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg != WM_COPYDATA || !current_) return DefWindowProcW(hwnd, msg, wparam, lparam);
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        const auto owner = reinterpret_cast<HWND>(wparam);
        std::set<HWND>& icons = current_->icons;
        switch (data->dwData) {
            case NIM_ADD:
                if (current_->refuse || icons.count(owner)) return FALSE;
                icons.insert(owner);
                return TRUE;
            case NIM_DELETE:
                return icons.erase(owner) ? TRUE : FALSE;
            case NIM_SETVERSION:
                return current_->version4 && icons.count(owner) ? TRUE : FALSE;
            default:  // NIM_MODIFY
                return icons.count(owner) ? TRUE : FALSE;
        }
    }
    static inline StandInShell* current_ = nullptr;
    HWND hwnd_ = nullptr;
};

// Every test starts the host and leaves no window, icon or callback behind.
class Win32Host : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        Ref ok(gui_init());
        ASSERT_TRUE(value_truthy(ok));
        recorder_ = Ref(value_function(record));
    }
    void TearDown() override {
        value_release(gui_tray_remove());
        value_release(gui_tray_on_event(nullptr));
        value_release(gui_on_close_request(nullptr));
        std::vector<int32_t> ids;
        for (const auto& [id, rec] : host().windows) ids.push_back(id);
        for (int32_t id : ids) close_window(id);
        pump(20);
    }
    Ref recorder_;
};

TEST_F(Win32Host, StylesFollowTheOptions) {
    struct Case {
        const char* name;
        Ref opts;
        DWORD style_on, style_off, ex_on, ex_off;
        int alpha;  // layered alpha, -1: not layered
    };
    Case cases[] = {
        {"no options dict", Ref(value_int(1)), WS_OVERLAPPEDWINDOW, WS_POPUP, 0, WS_EX_LAYERED, -1},
        // The program's window: no frame, nothing to resize; without a web
        // view it has no page to wait for and shows at once.
        {"the program's window", app_options(), WS_POPUP | WS_MINIMIZEBOX, WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX,
         WS_EX_LAYERED, WS_EX_TOPMOST | WS_EX_TRANSPARENT, 255},
        {"framed, fixed size", dict_of({{"resizable", value_bool(false)}}), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
         WS_THICKFRAME | WS_POPUP, 0, WS_EX_LAYERED, -1},
        {"transparent implies frameless", dict_of({{"transparent", value_bool(true)}}), WS_POPUP, WS_CAPTION,
         WS_EX_LAYERED, 0, 255},
        {"topmost", dict_of({{"topmost", value_int(1)}}), WS_OVERLAPPEDWINDOW, 0, WS_EX_TOPMOST, WS_EX_LAYERED, -1},
        {"click-through", dict_of({{"clickThrough", value_bool(true)}}), 0, 0, WS_EX_TRANSPARENT | WS_EX_LAYERED, 0,
         255},
        {"alpha 0.5", dict_of({{"alpha", value_float(0.5)}}), WS_OVERLAPPEDWINDOW, 0, WS_EX_LAYERED, 0, 127},
        {"alpha as text is ignored", dict_of({{"alpha", value_string("0.5")}}), 0, 0, 0, WS_EX_LAYERED, -1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = create(c.opts);
        ASSERT_GT(id, 0);
        HWND hwnd = hwnd_of(id);
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
        const auto ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
        EXPECT_EQ(style & c.style_on, c.style_on);
        EXPECT_EQ(style & c.style_off, 0u);
        EXPECT_EQ(ex & c.ex_on, c.ex_on);
        EXPECT_EQ(ex & c.ex_off, 0u);
        EXPECT_TRUE(IsWindowVisible(hwnd));
        if (c.alpha >= 0) {
            EXPECT_EQ(layered_alpha(hwnd), c.alpha);
        }
        close_window(id);
    }
}

TEST_F(Win32Host, PlacesWindowsInPhysicalPixels) {
    ASSERT_EQ(host().dpi, 96u) << "the test prefix runs at 96 DPI";
    struct Case {
        const char* name;
        Ref opts;
        int x, y;  // -1: centred on the work area
    } cases[] = {
        {"x and y given", dict_of({{"x", value_int(10)}, {"y", value_int(20)}}), 10, 20},
        {"only x: y is 100, not centred", dict_of({{"x", value_int(10)}, {"center", value_bool(true)}}), 10, 100},
        {"a float x is ignored", dict_of({{"x", value_float(10.0)}}), -1, -1},
        {"centred", app_options(), -1, -1},
    };
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = create(c.opts, 300, 200);
        RECT r;
        ASSERT_TRUE(GetWindowRect(hwnd_of(id), &r));
        EXPECT_EQ(r.right - r.left, 300);
        EXPECT_EQ(r.bottom - r.top, 200);
        if (c.x >= 0) {
            EXPECT_EQ(r.left, c.x);
            EXPECT_EQ(r.top, c.y);
        } else {
            EXPECT_EQ(r.left, work.left + (work.right - work.left - 300) / 2);
            EXPECT_EQ(r.top, work.top + (work.bottom - work.top - 200) / 2);
        }
        close_window(id);
    }
}

TEST_F(Win32Host, TitleAndParent) {
    Ref title(value_string("\xE6\x96\x87\xE4\xBB\xB6\xE6\x90\x9C\xE7\xB4\xA2\xE6\x9D\xA1 tarvvovad"));  // 文件搜索条
    Ref none(value_null());
    Ref w(value_int(300));
    Ref h(value_int(200));
    Ref first(gui_create_window(title, w, h, none));
    const int32_t first_id = static_cast<int32_t>(value_as_i64(first));
    wchar_t text[64] = {};
    GetWindowTextW(hwnd_of(first_id), text, 64);
    EXPECT_EQ(std::wstring(text), L"\u6587\u4ef6\u641c\u7d22\u6761 tarvvovad");

    Ref not_text(value_int(5));
    Ref child_opts = dict_of({{"parent", value_int(first_id)}});
    Ref child(gui_create_window(not_text, w, h, child_opts));
    HWND child_hwnd = hwnd_of(static_cast<int32_t>(value_as_i64(child)));
    GetWindowTextW(child_hwnd, text, 64);
    EXPECT_EQ(std::wstring(text), L"TarvLang");
    EXPECT_EQ(GetWindow(child_hwnd, GW_OWNER), hwnd_of(first_id));

    Ref orphan_opts = dict_of({{"parent", value_int(99)}});
    Ref orphan(gui_create_window(not_text, w, h, orphan_opts));
    EXPECT_EQ(GetWindow(hwnd_of(static_cast<int32_t>(value_as_i64(orphan))), GW_OWNER), nullptr);
}

TEST_F(Win32Host, ResizeBordersOnlyOnResizableFramelessWindows) {
    Ref resizable = dict_of({{"frameless", value_bool(true)}, {"x", value_int(100)}, {"y", value_int(100)}});
    Ref fixed = dict_of({{"frameless", value_bool(true)},
                         {"resizable", value_bool(false)},
                         {"x", value_int(100)},
                         {"y", value_int(100)}});
    HWND sizing = hwnd_of(create(resizable));  // 400 x 300 at (100, 100)
    HWND still = hwnd_of(create(fixed));
    const struct {
        int x, y;
        LRESULT hit;
    } points[] = {
        {100, 100, HTTOPLEFT},     {300, 100, HTTOP},   {499, 100, HTTOPRIGHT},   {100, 250, HTLEFT},
        {300, 250, HTCLIENT},      {499, 250, HTRIGHT}, {100, 399, HTBOTTOMLEFT}, {300, 399, HTBOTTOM},
        {499, 399, HTBOTTOMRIGHT}, {107, 250, HTLEFT},  {108, 250, HTCLIENT},     {491, 391, HTCLIENT},
        {492, 250, HTRIGHT},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        const LPARAM at = MAKELPARAM(p.x, p.y);
        EXPECT_EQ(SendMessageW(sizing, WM_NCHITTEST, 0, at), p.hit);
        EXPECT_EQ(SendMessageW(still, WM_NCHITTEST, 0, at), HTCLIENT);
    }
}

TEST_F(Win32Host, CornerRegionFollowsTheWindow) {
    const int32_t id = create(app_options(), 400, 300);
    WindowRecord* rec = find_window(id);
    // Where the compositor does not round the corners, the window cuts
    // them itself: 8 pixels at 96 DPI.
    rec->rounded_by_region = true;
    update_corner_region(rec);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(GetWindowRgn(rec->hwnd, region), COMPLEXREGION);
    EXPECT_FALSE(PtInRegion(region, 0, 0));
    EXPECT_FALSE(PtInRegion(region, 399, 299));
    EXPECT_TRUE(PtInRegion(region, 8, 8));
    EXPECT_TRUE(PtInRegion(region, 200, 0));
    EXPECT_TRUE(PtInRegion(region, 399, 150));
    // A new size cuts again at the new corners.
    SetWindowPos(rec->hwnd, nullptr, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(GetWindowRgn(rec->hwnd, region), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(region, 300, 499));
    EXPECT_FALSE(PtInRegion(region, 599, 499));
    DeleteObject(region);
}

TEST_F(Win32Host, FadeInRunsFromTransparentToTheWindowsAlpha) {
    Ref opts = dict_of({{"frameless", value_bool(true)}, {"alpha", value_int(200)}});
    const int32_t id = create(opts);
    WindowRecord* rec = find_window(id);
    EXPECT_EQ(layered_alpha(rec->hwnd), 200);  // no page to wait for
    fade_in(rec);                              // none pending: nothing happens
    EXPECT_EQ(layered_alpha(rec->hwnd), 200);

    rec->fade_pending = true;  // as for a window whose page has just loaded
    fade_in(rec);
    EXPECT_EQ(layered_alpha(rec->hwnd), 0);
    EXPECT_FALSE(rec->fade_pending);
    // 108 ms of fade; a loaded machine may run the timer late.
    pump_until([&] { return rec->fade_started == 0; }, 10000);
    EXPECT_EQ(rec->fade_started, 0u) << "the fade did not end";
    EXPECT_EQ(layered_alpha(rec->hwnd), 200);
}

TEST_F(Win32Host, CloseRequestOfTheFirstWindowGoesToTheCallback) {
    const int32_t first = create(app_options());
    const int32_t second = create(app_options());
    value_release(gui_on_close_request(recorder_));
    SendMessageW(hwnd_of(first), WM_CLOSE, 0, 0);
    EXPECT_EQ(g_events, std::vector<std::string>{"int " + std::to_string(first)});
    EXPECT_NE(find_window(first), nullptr) << "the callback decides; the window stays";

    // Another window closes as it is asked to.
    HWND other = hwnd_of(second);
    SendMessageW(other, WM_CLOSE, 0, 0);
    EXPECT_EQ(find_window(second), nullptr);
    EXPECT_FALSE(IsWindow(other));

    value_release(gui_on_close_request(nullptr));
    HWND hwnd = hwnd_of(first);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(find_window(first), nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(Win32Host, QuitClosesEveryWindowAndEndsTheLoop) {
    HWND a = hwnd_of(create(app_options()));
    HWND b = hwnd_of(create(app_options()));
    Ref fn(value_function(record));
    Ref name(value_string("f"));
    value_release(gui_bind(name, fn));
    EXPECT_EQ(fn.get()->refcount.load(), 2);
    value_release(gui_on_close_request(recorder_));  // not asked: quitting is not a request

    value_release(gui_quit());
    value_release(gui_run());  // returns once the windows are gone
    EXPECT_TRUE(host().windows.empty());
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(b));
    EXPECT_EQ(fn.get()->refcount.load(), 1) << "the binding was released with its window";
    EXPECT_TRUE(g_events.empty());
    value_release(gui_run());  // nothing left: returns at once
}

// The tray tests: a stand-in shell of their own.
class Win32Tray : public Win32Host {
protected:
    bool add_icon() {
        Ref title(value_string("tarvvovad"));
        Ref no_file(value_string(""));
        return value_truthy(Ref(gui_tray_add(title, no_file)));
    }
    StandInShell shell_;
};

TEST_F(Win32Tray, HiddenOnlyWhileTheShellHoldsTheIcon) {
    const int32_t id = create(app_options());
    HWND hwnd = hwnd_of(id);
    Ref no(value_bool(false));
    Ref yes(value_bool(true));
    // No icon to come back from: the window stays on the task bar.
    value_release(gui_set_visible(no));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(IsIconic(hwnd));
    value_release(gui_set_visible(yes));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_FALSE(IsIconic(hwnd));

    // A shell that is not ready refuses the icon: still no hiding.
    shell_.refuse = true;
    EXPECT_FALSE(add_icon());
    EXPECT_FALSE(tray_shown());
    value_release(gui_set_visible(no));
    EXPECT_TRUE(IsIconic(hwnd));
    value_release(gui_set_visible(yes));

    shell_.refuse = false;
    ASSERT_TRUE(add_icon());
    EXPECT_TRUE(shell_.holds(tray_window()));
    value_release(gui_set_visible(no));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    value_release(gui_set_visible(yes));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_FALSE(IsIconic(hwnd));

    // The icon keeps the loop going after the last window; removing it ends it.
    close_window(id);
    EXPECT_TRUE(tray_shown());
    value_release(gui_tray_remove());
    EXPECT_FALSE(shell_.holds(tray_window()));
    value_release(gui_run());
}

TEST_F(Win32Tray, ExplorerRestartAddsTheIconAgain) {
    HWND hwnd = hwnd_of(create(app_options()));
    ASSERT_TRUE(add_icon());
    shell_.restart();
    EXPECT_TRUE(shell_.holds(tray_window()));
    EXPECT_TRUE(tray_shown());

    // Hidden to an icon that the restarted shell refuses: the window comes
    // back on the task bar, minimised, and hiding minimises from then on.
    Ref no(value_bool(false));
    value_release(gui_set_visible(no));
    ASSERT_FALSE(IsWindowVisible(hwnd));
    shell_.refuse = true;
    shell_.restart();
    EXPECT_FALSE(tray_shown());
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(IsIconic(hwnd));

    // After gui_tray_remove the broadcast adds nothing.
    shell_.refuse = false;
    value_release(gui_tray_remove());
    shell_.restart();
    EXPECT_FALSE(shell_.holds(tray_window()));
    EXPECT_FALSE(tray_shown());
}

// Sends the tray window an icon event in the encoding the shell uses.
void icon_event(UINT version4_event, UINT legacy_event) {
    const LPARAM l = tray_version4() ? MAKELPARAM(version4_event, 1) : static_cast<LPARAM>(legacy_event);
    SendMessageW(tray_window(), kTrayMessage, MAKEWPARAM(20, 20), l);
}

// Keys for the menu that the next icon event opens: its modal loop reads
// them from the thread's queue.
void keys_for_menu(std::initializer_list<WPARAM> keys) {
    for (WPARAM k : keys) PostMessageW(tray_window(), WM_KEYDOWN, k, 0);
}

TEST_F(Win32Tray, IconEventsReachTheCallback) {
    create(app_options());
    ASSERT_TRUE(add_icon());
    EXPECT_TRUE(tray_version4());
    icon_event(NIN_SELECT, WM_LBUTTONUP);
    icon_event(WM_CONTEXTMENU, WM_RBUTTONUP);
    EXPECT_TRUE(g_events.empty()) << "no callback: no event and no menu";

    value_release(gui_tray_on_event(recorder_));
    icon_event(NIN_SELECT, WM_LBUTTONUP);
    icon_event(NIN_KEYSELECT, WM_LBUTTONUP);
    icon_event(WM_CONTEXTMENU, WM_RBUTTONUP);
    // Version 4 reports the mouse buttons as well: they count only as
    // selection and context menu.
    icon_event(WM_LBUTTONUP, WM_MOUSEMOVE);
    icon_event(WM_RBUTTONUP, WM_MOUSEMOVE);
    EXPECT_EQ(g_events, (std::vector<std::string>{"click", "click", "rightclick"}));

    Ref items = test_values::menu_of({"\xE6\x98\xBE\xE7\xA4\xBA/\xE9\x9A\x90\xE8\x97\x8F",  // 显示/隐藏
                                      "\xE5\x85\xB3\xE9\x97\xAD\xE7\xA8\x8B\xE5\xBA\x8F"},  // 关闭程序
                                     "x");
    ASSERT_TRUE(value_truthy(Ref(gui_tray_set_menu(items))));
    g_events.clear();
    keys_for_menu({VK_DOWN, VK_DOWN, VK_RETURN});
    icon_event(WM_CONTEXTMENU, WM_RBUTTONUP);
    keys_for_menu({VK_ESCAPE});
    icon_event(WM_CONTEXTMENU, WM_RBUTTONUP);
    SendMessageW(tray_window(), WM_COMMAND, 1000, 0);
    EXPECT_EQ(g_events, (std::vector<std::string>{"\xE5\x85\xB3\xE9\x97\xAD\xE7\xA8\x8B\xE5\xBA\x8F", "menu",
                                                  "\xE6\x98\xBE\xE7\xA4\xBA/\xE9\x9A\x90\xE8\x97\x8F"}));
}

TEST_F(Win32Tray, AnOlderShellSendsTheMouseMessages) {
    create(app_options());
    shell_.version4 = false;
    ASSERT_TRUE(add_icon());
    EXPECT_FALSE(tray_version4());
    value_release(gui_tray_on_event(recorder_));
    for (LPARAM m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP}) {
        SendMessageW(tray_window(), kTrayMessage, 1, m);
    }
    EXPECT_EQ(g_events, (std::vector<std::string>{"click", "rightclick"}));
}

TEST_F(Win32Tray, MenuEntries) {
    create(app_options());
    ASSERT_TRUE(add_icon());
    // (A, a), a plain string, ("-", x), a list holding only B, ("C&D", c).
    Ref items(list_new());
    auto add_list = [&](std::initializer_list<const char*> texts) {
        Ref l(list_new());
        for (const char* t : texts) {
            Ref s(value_string(t));
            value_release(list_append(l, s));
        }
        value_release(list_append(items, l));
    };
    add_list({"A", "a"});
    {
        Ref plain(value_string("plain"));
        value_release(list_append(items, plain));
    }
    add_list({"-", "x"});
    add_list({"B"});
    add_list({"C&D", "c"});
    ASSERT_TRUE(value_truthy(Ref(gui_tray_set_menu(items))));
    HMENU menu = tray_menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(GetMenuItemID(menu, 0), 1000u);
    EXPECT_EQ(GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
    EXPECT_EQ(GetMenuItemID(menu, 2), 1004u);
    wchar_t text[32] = {};
    GetMenuStringW(menu, 1004, text, 32, MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(text), L"C&&D") << "an ampersand shows as itself";

    value_release(gui_tray_on_event(recorder_));
    SendMessageW(tray_window(), WM_COMMAND, 1004, 0);
    EXPECT_EQ(g_events, std::vector<std::string>{"C&D"});

    Ref not_list(value_string("menu"));
    EXPECT_FALSE(value_truthy(Ref(gui_tray_set_menu(not_list))));
    EXPECT_EQ(tray_menu(), menu) << "the old menu stays";
}

TEST_F(Win32Host, ClipboardHoldsUtf8TextOnly) {
    const std::string path = "C:\\Users\\\xE7\x94\xA8\xE6\x88\xB7\\\xE6\x8A\xA5\xE5\x91\x8A \xF0\x9F\x8E\x89.docx";
    Ref text(value_string(path.c_str()));
    EXPECT_TRUE(value_truthy(Ref(gui_clipboard_set_text(text))));
    EXPECT_EQ(clipboard_text(), path);

    Ref broken(value_string("\xFF\xFE broken"));
    Ref number(value_int(7));
    EXPECT_FALSE(value_truthy(Ref(gui_clipboard_set_text(broken))));
    EXPECT_FALSE(value_truthy(Ref(gui_clipboard_set_text(number))));
    EXPECT_EQ(clipboard_text(), path) << "a refused text leaves the clipboard as it was";
}

// A copied file: its text for programs that paste text, the file itself
// (CF_HDROP, to be copied) for those that paste files, such as Explorer.
TEST_F(Win32Host, ClipboardHoldsAFileAsTextAndAsTheFileItself) {
    const std::string path = "C:\\Users\\\xE7\x94\xA8\xE6\x88\xB7\\\xE6\x8A\xA5\xE5\x91\x8A \xF0\x9F\x8E\x89.docx";
    Ref text(value_string(path.c_str()));
    EXPECT_TRUE(value_truthy(Ref(gui_clipboard_set_file(text, text))));
    EXPECT_EQ(clipboard_text(), path);
    ClipboardFiles files = clipboard_files();
    EXPECT_EQ(files.paths, std::vector<std::string>{path});
    EXPECT_EQ(files.effect, 1u) << "DROPEFFECT_COPY";

    const std::string unc = "\\\\server\\share\\a b.txt";
    Ref unc_path(value_string(unc.c_str()));
    Ref shown(value_string("shown as this"));
    EXPECT_TRUE(value_truthy(Ref(gui_clipboard_set_file(shown, unc_path))));
    EXPECT_EQ(clipboard_text(), "shown as this");
    EXPECT_EQ(clipboard_files().paths, std::vector<std::string>{unc});

    Ref relative(value_string("Users\\a.txt"));
    Ref broken(value_string("C:\\\xFF\xFE broken"));
    Ref with_nul(value_string_n("C:\\a\0b", 6));
    Ref number(value_int(7));
    for (Value* bad : {relative.get(), broken.get(), with_nul.get(), number.get(), static_cast<Value*>(nullptr)})
        EXPECT_FALSE(value_truthy(Ref(gui_clipboard_set_file(text, bad))));
    EXPECT_FALSE(value_truthy(Ref(gui_clipboard_set_file(broken, text))));
    EXPECT_EQ(clipboard_text(), "shown as this") << "a refused file leaves the clipboard as it was";
    EXPECT_EQ(clipboard_files().paths, std::vector<std::string>{unc});

    EXPECT_TRUE(value_truthy(Ref(gui_clipboard_set_text(text))));
    files = clipboard_files();
    EXPECT_TRUE(files.paths.empty()) << "copied text replaces the file";
    EXPECT_EQ(files.effect, 0u);
}

// ---------------------------------------------------------------------------
// One instance per session: this test program started again with --claim
// plays the later start.

std::string test_app_id() { return "org.example.TarvTest" + std::to_string(GetCurrentProcessId()); }

// Runs this program with args, dispatching messages until it ends.
DWORD run_self(const std::wstring& args) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" " + args;
    STARTUPINFOW si = on_our_desktop();
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 999;
    CloseHandle(pi.hThread);
    const ULONGLONG end = GetTickCount64() + 60000;
    while (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0 &&
           GetTickCount64() < end) {
        pump(0);
    }
    DWORD code = 998;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return code;
}

constexpr DWORD kHandedOver = 0;
constexpr DWORD kClaimed = 3;

TEST_F(Win32Host, LaterStartsHandTheirRequestOver) {
    const std::string id = test_app_id();
    Ref app_id(value_string(id.c_str()));
    Ref show(value_string("show"));
    ASSERT_TRUE(value_truthy(Ref(gui_claim_instance(app_id, show))));
    value_release(gui_on_instance_request(recorder_));

    EXPECT_EQ(run_self(L"--claim " + utf8_to_wide(id) + L" toggle"), kHandedOver);
    EXPECT_EQ(run_self(L"--claim " + utf8_to_wide(id) + L" show"), kHandedOver);
    EXPECT_EQ(g_events, (std::vector<std::string>{"toggle", "show"}));
    // Another application id is another program.
    EXPECT_EQ(run_self(L"--claim " + utf8_to_wide(id) + L".other show"), kClaimed);
    EXPECT_EQ(g_events.size(), 2u);
}

TEST_F(Win32Host, InstanceWindowHearsOnlyOurRequests) {
    const std::string id = test_app_id();
    Ref app_id(value_string(id.c_str()));
    Ref show(value_string("show"));
    ASSERT_TRUE(value_truthy(Ref(gui_claim_instance(app_id, show))));
    value_release(gui_on_instance_request(recorder_));
    HWND target = FindWindowExW(HWND_MESSAGE, nullptr, L"TarvvovadInstance", nullptr);
    ASSERT_NE(target, nullptr);
    const std::string long_text(65, 'a');
    const struct {
        const char* name;
        ULONG_PTR tag;
        std::string text;
        bool heard;
    } cases[] = {
        {"a request", 0x76726154, "toggle", true}, {"another tag", 0x1234, "toggle", false},
        {"empty", 0x76726154, "", false},          {"longer than a request", 0x76726154, long_text, false},
        {"not UTF-8", 0x76726154, "\xC3(", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        COPYDATASTRUCT data{c.tag, static_cast<DWORD>(c.text.size()), const_cast<char*>(c.text.data())};
        const LRESULT answer = SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        EXPECT_EQ(answer != FALSE, c.heard);
        EXPECT_EQ(g_events.size(), c.heard ? 1u : 0u);
        if (c.heard && !g_events.empty()) {
            EXPECT_EQ(g_events[0], c.text);
        }
    }
}

// gui_end_instance's answers as the --end start's exit codes.
constexpr DWORD kNoneRan = 10;
constexpr DWORD kEnded = 11;
constexpr DWORD kStillRunning = 12;
// A program started with --serve ends with this once it was asked to quit.
constexpr DWORD kServedUntilQuit = 7;

std::wstring ready_event_name(const std::string& id) { return L"Local\\" + utf8_to_wide(id) + L".ready"; }

TEST_F(Win32Host, EndInstanceAsksTheRunningProgramAndWaitsUntilItEnded) {
    const std::string id = test_app_id();
    {
        SCOPED_TRACE("nobody runs under the id");
        EXPECT_EQ(run_self(L"--end " + utf8_to_wide(id) + L".nobody 10000"), kNoneRan);
    }
    {
        SCOPED_TRACE("a program that ends when asked: its process is gone when the answer comes");
        const std::string served = id + ".served";
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ready_event_name(served).c_str());
        ASSERT_NE(ready, nullptr);
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" --serve " + utf8_to_wide(served);
        STARTUPINFOW si = on_our_desktop();
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        EXPECT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
        EXPECT_EQ(run_self(L"--end " + utf8_to_wide(served) + L" 30000"), kEnded);
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, kServedUntilQuit);
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 9);
        CloseHandle(pi.hProcess);
        CloseHandle(ready);
        // Gone: the next ask finds nobody.
        EXPECT_EQ(run_self(L"--end " + utf8_to_wide(served) + L" 10000"), kNoneRan);
    }
    {
        SCOPED_TRACE("a program that hears the request and stays: still running after the wait");
        Ref app_id(value_string(id.c_str()));
        Ref show(value_string("show"));
        ASSERT_TRUE(value_truthy(Ref(gui_claim_instance(app_id, show))));
        value_release(gui_on_instance_request(recorder_));
        EXPECT_EQ(run_self(L"--end " + utf8_to_wide(id) + L" 1000"), kStillRunning);
        EXPECT_EQ(g_events, std::vector<std::string>{"quit"});
    }
}

// shell32's and ole32's (shobjidl.h and objbase.h, whose VARENUM names clash
// with the runtime's).
extern "C" __declspec(dllimport) HRESULT WINAPI GetCurrentProcessExplicitAppUserModelID(PWSTR* app_id);
extern "C" __declspec(dllimport) void WINAPI CoTaskMemFree(void* block);

TEST(Win32AppId, TheProcessCarriesTheApplicationId) {
    gui_set_app_id("org.example.TarvTest");
    PWSTR id = nullptr;
    const HRESULT got = GetCurrentProcessExplicitAppUserModelID(&id);
    // Wine keeps no such id (its getter answers E_NOTIMPL): this runs on Windows.
    if (got == E_NOTIMPL) GTEST_SKIP() << "this system does not report a process's AppUserModelID";
    ASSERT_EQ(got, S_OK);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(wide_to_utf8(id), "org.example.TarvTest");
    CoTaskMemFree(id);
}

}  // namespace

// The program in the one-instance tests' other roles:
//   --claim APP_ID REQUEST  a later start: ends with 0 when it handed its
//                           request over, 3 when it is the one
//   --serve APP_ID          the running program: claims, sets the event
//                           Local\APP_ID.ready, and ends with 7 on "quit"
//   --end APP_ID MS         gui_end_instance: 10 none ran, 11 ended, 12 running
int main(int argc, char** argv) {
    runtime_init(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--claim") {
        Ref app_id(value_string(argv[2]));
        Ref request(value_string(argv[3]));
        Ref first(gui_claim_instance(app_id, request));
        return value_truthy(first) ? static_cast<int>(kClaimed) : static_cast<int>(kHandedOver);
    }
    if (argc == 3 && std::string(argv[1]) == "--serve") {
        Ref app_id(value_string(argv[2]));
        Ref show(value_string("show"));
        if (!value_truthy(Ref(gui_claim_instance(app_id, show)))) return 1;
        Ref on_request(value_function([](Value** args, int32_t n) -> Value* {
            if (n > 0 && value_is_string(args[0]) && value_text(args[0]) == "quit") PostQuitMessage(0);
            return value_null();
        }));
        value_release(gui_on_instance_request(on_request));
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready_event_name(argv[2]).c_str());
        if (ready) SetEvent(ready);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        return static_cast<int>(kServedUntilQuit);
    }
    if (argc == 4 && std::string(argv[1]) == "--end") {
        Ref app_id(value_string(argv[2]));
        Ref timeout(value_int(std::stoi(argv[3])));
        Ref outcome(gui_end_instance(app_id, timeout));
        const std::string answer = value_text(outcome);
        return static_cast<int>(answer == "none" ? kNoneRan : answer == "ended" ? kEnded : kStillRunning);
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // no window to make
    // A desktop of our own: ctest runs these tests side by side with each
    // other and with other programs in one Wine prefix, and a desktop's
    // windows are everyone's there (the stand-in shell's Shell_TrayWnd,
    // which Shell_NotifyIconW finds by its class; the instance windows,
    // found by theirs). Its name is no earlier test's: Wine gives process
    // ids out again, and that test's desktop may still be closing.
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const std::wstring name =
        L"tarv-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(now.QuadPart);
    wchar_t station[256] = {};
    DWORD size = 0;
    HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (!desktop || !SetThreadDesktop(desktop) ||
        !GetUserObjectInformationW(GetProcessWindowStation(), UOI_NAME, station, sizeof station, &size)) {
        std::fprintf(stderr, "no desktop of our own: error %lu\n", GetLastError());
        return 1;
    }
    g_desktop = std::wstring(station) + L"\\" + name;
    const int status = RUN_ALL_TESTS();
    // Wine ends a desktop's explorer.exe a second after its last program;
    // it holds our standard error, so ctest would wait that second for it.
    // Ours ends now.
    PostMessageW(GetDesktopWindow(), WM_CLOSE, 0, 0);
    return status;
}
