// The folder walk on Windows, with FindFirstFileExW (basic information, large
// fetches), in the order and with the checks of walker.h, on the threads of
// walk_pool.h.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "helper/walk_common.h"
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

unsigned usable_processors() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? unsigned(info.dwNumberOfProcessors) : 1;
}

// A walk of this platform: folder texts with backslashes, paths told apart
// without regard to letter case.
class Walk {
public:
    Walk(const WalkOptions& opt, Output& out, WalkProgress* progress)
        : common_(opt, out, progress, usable_processors()) {
        for (const std::string& s : opt.skip_dirs) skipped_.push_back(with_backslashes(utf8_to_wide(s)));
        for (const std::string& root : opt.roots) common_.seed(with_backslashes(utf8_to_wide(root)));
    }

    WalkResult run(const Matcher& matcher) {
        return common_.run(matcher, [this] {
            return
                [this](std::wstring& dir, Matcher& m, std::vector<std::wstring>& found) { read_folder(dir, m, found); };
        });
    }

private:
    bool is_skipped(const std::wstring& full) const {
        for (const std::wstring& s : skipped_)
            if (CompareStringOrdinal(s.data(), int(s.size()), full.data(), int(full.size()), TRUE) == CSTR_EQUAL)
                return true;
        return false;
    }

    // Reads one folder: reports its matching files and leaves its subfolders
    // in found, in the order they were met.
    void read_folder(const std::wstring& dir, Matcher& matcher, std::vector<std::wstring>& found) {
        const bool add_separator = !ends_with_separator(dir);
        std::wstring pattern = dir;
        if (add_separator) pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW entry;
        HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
        if (h == INVALID_HANDLE_VALUE) {
            if (unreadable_error(GetLastError())) common_.count_unreadable();
            return;
        }
        std::wstring full;
        std::string name8;
        bool stop = false;
        do {
            const wchar_t* name = entry.cFileName;
            if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
            if (common_.over_limit()) {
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
                if (!is_skipped(full)) found.push_back(full);
                continue;
            }
            name8 = wide_to_utf8(name, name_len);
            if (!matcher.matches(name8.data(), name8.size())) continue;
            common_.report(case_key(full), matcher.rank(name8.data(), name8.size()),
                           [&full] { return wide_to_utf8(full); });
        } while (FindNextFileW(h, &entry));
        if (!stop && GetLastError() != ERROR_NO_MORE_FILES) common_.count_unreadable();
        FindClose(h);
        if (stop) found.clear();
    }

    std::vector<std::wstring> skipped_;
    WalkCommon<std::wstring, Deadline> common_;
};

}  // namespace

WalkResult walk(const WalkOptions& opt, Matcher& matcher, Output& out, WalkProgress* progress) {
    Walk w(opt, out, progress);
    return w.run(matcher);
}

}  // namespace tarv_helper
