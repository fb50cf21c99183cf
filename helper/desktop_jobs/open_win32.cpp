// open, show-in-folder and open-url on Windows: the file or address goes to the Windows
// shell (ShellExecuteExW), which starts programs, follows shortcuts and opens
// every other file with the program associated with it, as a double click
// in Explorer does. Nothing of ours is shown on failure; the exit status
// tells.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "helper/desktop_jobs/commands.h"
#include "text/blank.h"
#include "text/command_text.h"
#include "text/utf16_win32.h"

namespace tarv_desktop {
namespace {

// The shell may hand the work to COM objects (shortcuts, handlers of other
// programs): they want a single-threaded apartment.
bool shell_execute(const std::wstring& file, const std::wstring& folder) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The process ends right after the call: the shell must be done first.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpFile = file.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool ok = ShellExecuteExW(&info) != FALSE;
    if (SUCCEEDED(com)) CoUninitialize();
    return ok;
}

// A decoded NUL would cut the path short in the wide C string the shell
// gets ("a.txt%00x" must not open a.txt): refused, as on Linux.
bool usable_path(const std::string& path) { return !tarv_text::is_blank(path) && path.find('\0') == std::string::npos; }

}  // namespace

int open_file(const char* text) {
    const std::string path = tarv_text::path_from_open_text(text);
    if (!usable_path(path)) return 1;
    const std::wstring wide = utf8_to_wide(path);
    // A program runs in its own folder, as when it is started from Explorer.
    const size_t slash = wide.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : wide.substr(0, slash == 2 ? 3 : slash);
    return shell_execute(wide, folder) ? 0 : 1;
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
    return shell_execute(utf8_to_wide(url), std::wstring()) ? 0 : 1;
}

}  // namespace tarv_desktop
