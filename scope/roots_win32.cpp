// The roots of the desktop scope on Windows (roots_win32.h).
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scope/roots_win32.h"
#include "text/blank.h"
#include "text/utf16_win32.h"

namespace tarv_scope {
namespace {

// True for a plain file as well as a folder; only the attributes are asked for.
bool exists(const std::string& path) {
    return GetFileAttributesW(utf8_to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Folder names compared as PowerShell's -notin compares texts: letter case
// ignored.
bool is_shared_profile(const std::wstring& name) {
    // Whole names are compared, so "DEFAULT" matches and "Default2" does not.
    for (const wchar_t* excluded : {L"Default", L"Default User", L"All Users"}) {
        if (CompareStringOrdinal(name.c_str(), -1, excluded, -1, TRUE) == CSTR_EQUAL) return true;
    }
    return false;
}

// The folder's full name, as the system gives it back: backslashes, no
// trailing separator except after a drive.
std::wstring full_name(const std::string& folder) {
    std::wstring w = utf8_to_wide(folder);
    wchar_t buf[32768];
    const DWORD n = GetFullPathNameW(w.c_str(), 32768, buf, nullptr);
    // On failure n is 0, and when the buffer is too small n is the size needed; both fall back to
    // the text as given.
    if (n == 0 || n >= 32768) return w;
    std::wstring full(buf, n);
    // A drive root such as "C:\" has three characters and keeps its separator, without which it
    // would mean the drive's current folder.
    if (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    return full;
}

}  // namespace

// Collects candidates in walk order, then filters them in one pass, so the first spelling of a
// repeated text keeps its place.
std::vector<std::string> desktop_roots(const SearchEnvironment& env) {
    std::vector<std::string> roots;
    if (!tarv_text::is_blank(env.desktop)) roots.push_back(env.desktop);
    if (!tarv_text::is_blank(env.public_desktop)) roots.push_back(env.public_desktop);
    const std::string users_root = env.users_root.empty() ? "C:/Users" : env.users_root;
    if (exists(users_root)) {
        const std::wstring base = full_name(users_root);
        WIN32_FIND_DATAW entry;
        // Limiting the search to directories is only a hint that a file system may ignore, so the
        // loop still checks the attribute of each entry.
        HANDLE h = FindFirstFileExW((base + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchLimitToDirectories,
                                    nullptr, 0);
        if (h != INVALID_HANDLE_VALUE) {
            // The first entry is already filled in by the opening call, hence the test at the end
            // of the loop.
            do {
                const std::wstring name = entry.cFileName;
                if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..") continue;
                if (is_shared_profile(name)) continue;
                const std::string desktop = wide_to_utf8(base + L"\\" + name + L"\\Desktop");
                if (exists(desktop)) roots.push_back(desktop);
            } while (FindNextFileW(h, &entry));
            FindClose(h);
        }
    }
    // Public is not among the excluded names, so the loop may have listed this desktop already
    // with backslashes; the exact comparison below keeps both spellings.
    roots.push_back(users_root + "/Public/Desktop");

    std::vector<std::string> kept;
    for (const std::string& r : roots) {
        if (std::find(kept.begin(), kept.end(), r) != kept.end()) continue;
        if (tarv_text::is_blank(r) || !exists(r)) continue;
        kept.push_back(r);
    }
    return kept;
}

}  // namespace tarv_scope
