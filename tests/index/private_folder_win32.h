// The Windows tests of the index: a folder of the user's alone, made as
// the snapshot's place is made (its access list set when it is created:
// Wine takes none later).
#pragma once

#include <windows.h>

#include <sddl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/windows_test_support.h"
#include "text/utf16_win32.h"

namespace tarv_test {

inline std::string private_dir(const std::string& path) {
    HANDLE token;
    std::string sddl;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD need = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &need);
        std::vector<char> buf(need);
        wchar_t* sid = nullptr;
        if (GetTokenInformation(token, TokenUser, buf.data(), need, &need) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid)) {
            sddl = "D:P(A;OICI;FA;;;" + wide_to_utf8(sid) + ")";
            LocalFree(sid);
        }
        CloseHandle(token);
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    EXPECT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl).c_str(), SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    EXPECT_TRUE(CreateDirectoryW(wide(path).c_str(), &sa)) << path;
    LocalFree(sd);
    return path;
}

}  // namespace tarv_test
