// The folder walk on Windows, with FindFirstFileExW (basic information, large
// fetches), in the order and with the checks of walker.h.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "helper/output.h"
#include "helper/path_set.h"
#include "helper/walker.h"
#include "text/matcher.h"
#include "text/utf16_win32.h"

namespace tarv_helper {
namespace {

// GetTickCount64 is read from memory; its tick of 10-16 ms is far below any
// budget the search uses.
class Deadline {
public:
    explicit Deadline(uint64_t ms) {
        constexpr uint64_t kMaxMs = uint64_t(1) << 40;  // about 35 years
        at_ = GetTickCount64() + (ms > kMaxMs ? kMaxMs : ms);
    }
    bool passed() const { return GetTickCount64() >= at_; }

private:
    uint64_t at_;
};

bool ends_with_separator(const std::wstring& path) {
    return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

// Folder texts use backslashes, as the system's own folder listings give
// them back ("C:/" becomes "C:\").
std::wstring with_backslashes(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// Reported paths are told apart without regard to letter case, as the file
// system does.
std::string case_key(const std::wstring& path) {
    std::wstring upper = path;
    if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    return wide_to_utf8(upper);
}

// Whether a folder listing that failed with err is one the walk could not
// read (access denied and the like), rather than one that vanished or was
// swapped for a file since its parent was read.
bool unreadable_error(DWORD err) {
    return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND && err != ERROR_DIRECTORY;
}

}  // namespace

WalkResult walk(const WalkOptions& opt, Matcher& matcher, Output& out, WalkProgress* progress) {
    Deadline deadline(opt.timeout_ms);
    const uint64_t cap = opt.max_results;
    WalkResult result;
    auto count_unreadable = [&] {
        ++result.unreadable;
        if (progress) progress->unreadable.store(result.unreadable, std::memory_order_relaxed);
    };

    std::vector<std::wstring> skipped;
    for (const std::string& s : opt.skip_dirs) skipped.push_back(with_backslashes(utf8_to_wide(s)));
    std::vector<std::wstring> stack;
    for (const std::string& root : opt.roots) stack.push_back(with_backslashes(utf8_to_wide(root)));

    PathSet reported;
    std::wstring pattern;
    std::wstring full;
    std::string name8;
    WIN32_FIND_DATAW entry;
    bool stop = false;
    while (!stack.empty() && !stop) {
        if (deadline.passed() || result.reported >= cap) {
            result.limited = true;
            break;
        }
        const std::wstring dir = std::move(stack.back());
        stack.pop_back();
        const bool add_separator = !ends_with_separator(dir);
        pattern = dir;
        if (add_separator) pattern += L'\\';
        pattern += L'*';
        HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
        if (h == INVALID_HANDLE_VALUE) {
            if (unreadable_error(GetLastError())) count_unreadable();
            continue;
        }
        do {
            const wchar_t* name = entry.cFileName;
            if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
            if (deadline.passed() || result.reported >= cap) {
                result.limited = true;
                stop = true;
                break;
            }
            const DWORD attr = entry.dwFileAttributes;
            if (attr & FILE_ATTRIBUTE_REPARSE_POINT) continue;
            const size_t name_len = wcslen(name);
            full.assign(dir);
            if (add_separator) full += L'\\';
            full.append(name, name_len);
            if (attr & FILE_ATTRIBUTE_DIRECTORY) {
                bool skip = false;
                for (const std::wstring& s : skipped)
                    skip = skip || CompareStringOrdinal(s.data(), int(s.size()), full.data(), int(full.size()), TRUE) ==
                                       CSTR_EQUAL;
                if (!skip) stack.push_back(full);
                continue;
            }
            name8 = wide_to_utf8(name, name_len);
            if (!matcher.matches(name8.data(), name8.size())) continue;
            if (reported.insert(case_key(full))) {
                const std::string path8 = wide_to_utf8(full);
                out.path_line(path8.data(), path8.size());
                ++result.reported;
            }
        } while (FindNextFileW(h, &entry));
        if (!stop && GetLastError() != ERROR_NO_MORE_FILES) count_unreadable();
        FindClose(h);
    }
    return result;
}

}  // namespace tarv_helper
