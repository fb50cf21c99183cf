// The snapshot's file on Windows: in %LOCALAPPDATA%\tarvvovad, private to its
// user (owned by the user's SID, its access list granting the user alone,
// never a reparse point), written to a temporary file beside its place and
// moved over it. Its bytes are snapshot.cpp's; the header's user is a digest
// of the user's SID.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index/index.h"
#include "index/snapshot.h"
#include "text/utf16_win32.h"

namespace tarv_index {
namespace {

// The SID of the user this process runs as; empty when it cannot be read.
std::vector<unsigned char> user_sid() {
    std::vector<unsigned char> sid;
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sid;
    DWORD need = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &need);
    std::vector<unsigned char> buf(need);
    if (need > 0 && GetTokenInformation(token, TokenUser, buf.data(), need, &need)) {
        const PSID p = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
        if (IsValidSid(p)) {
            const unsigned char* b = static_cast<const unsigned char*>(p);
            sid.assign(b, b + GetLengthSid(p));
        }
    }
    CloseHandle(token);
    return sid;
}

uint32_t user_number(const std::vector<unsigned char>& sid) {
    return uint32_t(snapshot_checksum(reinterpret_cast<const char*>(sid.data()), sid.size()));
}

// A security descriptor that makes sid the owner and grants sid alone full
// access, inherited by nothing above it: the Windows form of mode 0600/0700.
class PrivateDescriptor {
public:
    explicit PrivateDescriptor(const std::vector<unsigned char>& sid) {
        wchar_t* text = nullptr;
        if (sid.empty() || !ConvertSidToStringSidW(PSID(sid.data()), &text)) return;
        const std::wstring sddl = std::wstring(L"O:") + text + L"D:P(A;OICI;FA;;;" + text + L")";
        LocalFree(text);
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd_, nullptr);
    }
    ~PrivateDescriptor() {
        if (sd_) LocalFree(sd_);
    }
    PrivateDescriptor(const PrivateDescriptor&) = delete;
    PrivateDescriptor& operator=(const PrivateDescriptor&) = delete;
    // Null when it could not be made.
    SECURITY_ATTRIBUTES* attributes() {
        if (!sd_) return nullptr;
        sa_ = SECURITY_ATTRIBUTES{sizeof sa_, sd_, FALSE};
        return &sa_;
    }

private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
    SECURITY_ATTRIBUTES sa_{};
};

// The well-known groups that hold every user, or every user of the machine:
// an entry that lets one of them in lets others read the snapshot.
bool names_everyone(PSID sid) {
    static const WELL_KNOWN_SID_TYPE kGroups[] = {WinWorldSid,       WinAuthenticatedUserSid, WinBuiltinUsersSid,
                                                  WinInteractiveSid, WinAnonymousSid,         WinBuiltinGuestsSid};
    for (WELL_KNOWN_SID_TYPE g : kGroups)
        if (IsWellKnownSid(sid, g)) return true;
    return false;
}

enum class Ownership { kOurs, kNotOurs, kOpenToOthers, kUnknown };

// What others must not be given: on the file, reading or changing it; on
// its folder, changing what it holds (the file could be swapped). Reading
// the folder's list gives nothing away (and Wine gives every user that of a
// folder of mode 0755, as the window program's own folder there is).
constexpr ACCESS_MASK kChanges = GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER | DELETE;
constexpr ACCESS_MASK kFileOpen = kChanges | GENERIC_READ | FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA;
constexpr ACCESS_MASK kFolderOpen = kChanges | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD;

// Whether the file or folder open as h is owned by sid and its access list
// gives none of the everyone groups any of the rights in open.
Ownership ownership(HANDLE h, const std::vector<unsigned char>& sid, ACCESS_MASK open) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return Ownership::kUnknown;
    Ownership o = Ownership::kOurs;
    if (!owner || sid.empty() || !EqualSid(owner, PSID(sid.data()))) {
        o = Ownership::kNotOurs;
    } else if (!dacl) {
        o = Ownership::kOpenToOthers;  // no access list at all: everyone may
    } else {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (!GetAce(dacl, i, &ace)) continue;
            const ACE_HEADER* head = static_cast<const ACE_HEADER*>(ace);
            if (head->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
            if ((allowed->Mask & open) == 0) continue;
            if (names_everyone(PSID(const_cast<DWORD*>(&allowed->SidStart)))) {
                o = Ownership::kOpenToOthers;
                break;
            }
        }
    }
    LocalFree(sd);
    return o;
}

HANDLE open_for_checks(const std::wstring& path, DWORD access) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Whether the path itself (not what it may lead to) is a reparse point. The
// handle's attributes say so on Windows; Wine follows a link when it opens
// one, and tells of it only by the path's attributes.
bool reparse_point(const std::wstring& path, HANDLE h) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// What to do with a folder of the user's that others may read.
enum class OpenFolder { kRefuse, kMakePrivate };

// The folder is a folder (not a reparse point) owned by sid that none of
// the groups of all users may change; one that is open is made private
// first when asked (a snapshot found in it was not trusted, and this one
// replaces it).
bool private_folder(const std::wstring& dir, const std::vector<unsigned char>& sid, OpenFolder open) {
    const DWORD access = READ_CONTROL | FILE_READ_ATTRIBUTES | (open == OpenFolder::kMakePrivate ? WRITE_DAC : 0);
    HANDLE h = open_for_checks(dir, access);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
              !reparse_point(dir, h);
    const Ownership o = ok ? ownership(h, sid, kFolderOpen) : Ownership::kUnknown;
    if (o == Ownership::kOpenToOthers && open == OpenFolder::kMakePrivate) {
        // Set by name: Wine leaves a folder's list as it was when it is set
        // through a handle.
        PrivateDescriptor sd(sid);
        PACL dacl = nullptr;
        BOOL present = FALSE, defaulted = FALSE;
        std::wstring name = dir;
        ok = sd.attributes() &&
             GetSecurityDescriptorDacl(sd.attributes()->lpSecurityDescriptor, &present, &dacl, &defaulted) && dacl &&
             SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   dacl, nullptr) == ERROR_SUCCESS &&
             ownership(h, sid, kFolderOpen) == Ownership::kOurs;
    } else {
        ok = o == Ownership::kOurs;
    }
    CloseHandle(h);
    return ok;
}

std::wstring folder_of(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

}  // namespace

bool Generation::save(const std::string& path) const {
    const std::vector<unsigned char> sid = user_sid();
    const std::wstring target = utf8_to_wide(path);
    const std::wstring dir = folder_of(target);
    if (sid.empty() || dir.empty() || !private_folder(dir, sid, OpenFolder::kMakePrivate)) return false;
    const std::string bytes = snapshot_bytes(*this, user_number(sid));
    PrivateDescriptor sd(sid);
    SECURITY_ATTRIBUTES* sa = sd.attributes();
    if (!sa) return false;
    std::wstring tmp;
    HANDLE f = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 100 && f == INVALID_HANDLE_VALUE; ++i) {
        tmp = dir + L"\\.index-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
              L"-" + std::to_wstring(i);
        f = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (f == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        const DWORD chunk = DWORD(bytes.size() - done > (1u << 30) ? (1u << 30) : bytes.size() - done);
        DWORD wrote = 0;
        ok = WriteFile(f, bytes.data() + done, chunk, &wrote, nullptr) && wrote > 0;
        done += wrote;
    }
    ok = ok && FlushFileBuffers(f);
    ok = CloseHandle(f) && ok;
    if (ok) ok = MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileW(tmp.c_str());
    return ok;
}

GenerationPtr Generation::load(const std::string& path, const Scope& scope, std::string* why) {
    const std::vector<unsigned char> sid = user_sid();
    const std::wstring file = utf8_to_wide(path);
    const std::wstring dir = folder_of(file);
    if (sid.empty() || dir.empty() || !private_folder(dir, sid, OpenFolder::kRefuse))
        return set_why(why, "its folder is not private"), nullptr;
    HANDLE h = open_for_checks(file, GENERIC_READ | READ_CONTROL);
    if (h == INVALID_HANDLE_VALUE) return set_why(why, "none"), nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    std::string data;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    if (ok && reparse_point(file, h)) ok = set_why(why, "a link");
    if (ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ok = set_why(why, "not a file");
    if (ok) {
        const Ownership o = ownership(h, sid, kFileOpen);
        if (o == Ownership::kNotOurs || o == Ownership::kUnknown) ok = set_why(why, "of another owner");
        if (o == Ownership::kOpenToOthers) ok = set_why(why, "readable by others");
    }
    const uint64_t size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (ok && size > (uint64_t(1) << 40)) ok = set_why(why, "damaged");
    if (ok) {
        data.resize(size_t(size));
        size_t got = 0;
        while (got < data.size()) {
            const DWORD chunk = DWORD(data.size() - got > (1u << 30) ? (1u << 30) : data.size() - got);
            DWORD n = 0;
            if (!ReadFile(h, data.data() + got, chunk, &n, nullptr) || n == 0) break;
            got += n;
        }
        if (got != data.size()) ok = set_why(why, "damaged");
    }
    CloseHandle(h);
    if (!ok) return nullptr;
    // The generation's arrays are views of what was read.
    auto storage = std::make_shared<const std::string>(std::move(data));
    const std::string_view bytes(*storage);
    return snapshot_from_bytes(storage, bytes, scope, user_number(sid), why);
}

std::string snapshot_path() {
    const wchar_t* base = _wgetenv(L"LOCALAPPDATA");
    if (!base || !base[0]) return "";
    const std::vector<unsigned char> sid = user_sid();
    PrivateDescriptor sd(sid);
    const std::wstring dir = std::wstring(base) + L"\\tarvvovad";
    if (!CreateDirectoryW(dir.c_str(), sd.attributes()) && GetLastError() != ERROR_ALREADY_EXISTS) return "";
    if (!private_folder(dir, sid, OpenFolder::kMakePrivate)) return "";
    return wide_to_utf8(dir) + "\\index";
}

}  // namespace tarv_index
