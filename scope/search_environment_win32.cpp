// Where this process finds the desktops on Windows: the folders the system
// names for it, and its environment.
#include <windows.h>

#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "scope/scope.h"
#include "text/utf16_win32.h"

namespace tarv_scope {
namespace {

std::string known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) out = wide_to_utf8(path);
    CoTaskMemFree(path);
    return out;
}

std::string environment(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value ? wide_to_utf8(value) : std::string();
}

}  // namespace

SearchEnvironment process_search_environment() {
    SearchEnvironment env;
    env.desktop = known_folder(FOLDERID_Desktop);
    env.public_desktop = known_folder(FOLDERID_PublicDesktop);
    env.users_root = environment(L"TARVVOVAD_USERS_ROOT");
    env.system_root = environment(L"TARVVOVAD_SYSTEM_ROOT");
    return env;
}

}  // namespace tarv_scope
