// The scopes on Windows: the system scope is the system drive C:/, the
// desktop scope the desktops of roots_win32.h.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "scope/roots_win32.h"
#include "scope/scope.h"
#include "text/utf16_win32.h"

namespace tarv_scope {

ScopePlan plan_scope(const char* scope, const SearchEnvironment& env) {
    ScopePlan plan;
    if (strcmp(scope, "system") == 0) {
        plan.roots.push_back(env.system_root.empty() ? "C:/" : env.system_root);
    } else {
        plan.roots = desktop_roots(env);
    }
    return plan;
}

std::vector<std::string> desktop_folders(const SearchEnvironment& env) {
    // The walk list names the users' root's Public/Desktop as written
    // ("C:/Users/Public/Desktop") beside the system's spelling of the same
    // folder ("C:\\Users\\Public\\Desktop"): one name each, separators and
    // letter case aside, as Windows compares them.
    std::vector<std::string> folders;
    std::vector<std::wstring> keys;
    for (const std::string& root : desktop_roots(env)) {
        std::wstring key = utf8_to_wide(root);
        std::replace(key.begin(), key.end(), L'/', L'\\');
        const bool seen = std::any_of(keys.begin(), keys.end(), [&](const std::wstring& k) {
            return CompareStringOrdinal(k.c_str(), -1, key.c_str(), -1, TRUE) == CSTR_EQUAL;
        });
        if (seen) continue;
        keys.push_back(std::move(key));
        folders.push_back(root);
    }
    return folders;
}

}  // namespace tarv_scope
