// open, show-in-folder and open-url on Windows: the file or address goes to
// the Windows shell (ShellExecuteExW). What the card said decides how: a file
// of a runnable kind (a blue card, page/runnable_kinds.h: programs,
// shortcuts, scripts Windows runs when they are opened) gets the shell's
// default verb in its own folder, as a double click in Explorer; a kind that
// changes the system when it is opened (a .reg file, whose "open" imports it
// into the registry) opens for reading with its "edit" verb, or is shown in
// its folder; every other file opens with the program associated with it,
// and one without such a program is shown in its folder.
//
// Nothing of ours is shown on failure: open exits 1 with the reason on one
// line of standard error, and is silent on success.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "helper/desktop_jobs/commands.h"
#include "page/runnable_kinds.h"
#include "text/blank.h"
#include "text/command_text.h"
#include "text/utf16_win32.h"

namespace tarv_desktop {
namespace {

// Kinds whose "open" verb changes the system (the registry editor imports a
// .reg file at once after one question).
constexpr std::string_view kSystemChangingKinds[] = {".reg"};

// The shell may hand the work to COM objects (shortcuts, handlers of other
// programs): they want a single-threaded apartment. 0 when it was handed
// over, else the error the shell gave.
DWORD shell_execute(const std::wstring& file, const std::wstring& folder, const wchar_t* verb = nullptr) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The process ends right after the call: the shell must be done first.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = verb;
    info.lpFile = file.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool ok = ShellExecuteExW(&info) != FALSE;
    const DWORD error = ok ? 0 : GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    return ok ? 0 : error != 0 ? error : ERROR_GEN_FAILURE;
}

// The reason goes to the bar (tell_reason), and to standard error for
// whoever reads the program's own messages.
int refuse(const char* reason) {
    std::fprintf(stderr, "%s\n", reason);
    tell_reason(reason);
    return 1;
}

// The shell's error in a few words for the user.
int refuse_shell_error(DWORD error, bool running) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return refuse("文件不存在。");
        case ERROR_NO_ASSOCIATION:
            return refuse(running ? "没有能运行这类文件的程序。" : "没有能打开它的程序。");
        case ERROR_ACCESS_DENIED:
            return refuse(running ? "没有权限运行它。" : "没有权限打开它。");
        case ERROR_CANCELLED:
            return refuse("已取消。");
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
            return refuse("不是可以在这台电脑上运行的程序。");
        case ERROR_DLL_NOT_FOUND:
            return refuse("缺少它需要的组件（DLL）。");
        default: {
            const std::string reason =
                std::string(running ? "无法运行" : "无法打开") + "（错误 " + std::to_string(error) + "）。";
            return refuse(reason.c_str());
        }
    }
}

// Whether the file's kind has a command for the verb (null: the default
// verb). Asked before the shell is: for a kind without one, Wine's shell
// tries to start the file itself as a program.
bool has_command(const std::string& path, const wchar_t* verb) {
    const std::string kind = tarv_page::kind_of_path(path);
    if (kind.empty()) return false;
    wchar_t command[4096];
    DWORD size = ARRAYSIZE(command);
    return AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN | ASSOCF_NOTRUNCATE, ASSOCSTR_COMMAND,
                             utf8_to_wide(kind).c_str(), verb, command, &size) == S_OK;
}

bool changes_the_system(const std::string& path) {
    const std::string kind = tarv_page::kind_of_path(path);
    for (std::string_view k : kSystemChangingKinds)
        if (kind == k) return true;
    return false;
}

// A decoded NUL would cut the path short in the wide C string the shell
// gets ("a.txt%00x" must not open a.txt): refused, as on Linux.
bool usable_path(const std::string& path) { return !tarv_text::is_blank(path) && path.find('\0') == std::string::npos; }

}  // namespace

int open_file(const char* text) {
    const std::string path = tarv_text::path_from_open_text(text);
    if (!usable_path(path)) return refuse("路径无效。");
    const std::wstring wide = utf8_to_wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return refuse("文件不存在。");
    const bool folder_item = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!folder_item && tarv_page::is_runnable_path(path)) {
        // A program runs in its own folder, as when it is started from Explorer.
        const size_t slash = wide.find_last_of(L"\\/");
        const std::wstring folder =
            slash == std::wstring::npos ? std::wstring() : wide.substr(0, slash == 2 ? 3 : slash);
        const DWORD error = shell_execute(wide, folder);
        return error == 0 ? 0 : refuse_shell_error(error, true);
    }
    if (!folder_item && changes_the_system(path)) {
        if (has_command(path, L"edit") && shell_execute(wide, std::wstring(), L"edit") == 0) return 0;
        return show_in_folder(text) == 0 ? 0 : refuse("无法在文件夹中显示它。");
    }
    if (!folder_item && !has_command(path, nullptr))
        return show_in_folder(text) == 0 ? 0 : refuse("没有能打开它的程序。");
    const DWORD error = shell_execute(wide, std::wstring());
    if (error == 0) return 0;
    if (error == ERROR_NO_ASSOCIATION && !folder_item)
        return show_in_folder(text) == 0 ? 0 : refuse("没有能打开它的程序。");
    return refuse_shell_error(error, false);
}

int show_in_folder(const char* text) {
    const std::string path = tarv_text::path_from_open_text(text);
    if (!usable_path(path)) return 1;
    std::wstring wide = utf8_to_wide(path);
    // The shell names items by paths with backslashes only.
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return 1;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    bool ok = false;
    if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(wide.c_str())) {
        ok = SUCCEEDED(SHOpenFolderAndSelectItems(item, 0, nullptr, 0));
        ILFree(item);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return ok ? 0 : 1;
}

int open_url(const char* url) {
    // Only web addresses: an address from the update server or the page can
    // never name a local program. The address goes on exactly as it came.
    if (!tarv_text::is_web_address(url)) return 1;
    return shell_execute(utf8_to_wide(url), std::wstring()) == 0 ? 0 : 1;
}

}  // namespace tarv_desktop
