// The tests' stand-in programs on Windows: copies of tarv_stand_in.exe
// (stand_in_win32.cpp).
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/command_line/command_line.h"
#include "test_support.h"
#include "tests/support/beside_win32.h"
#include "text/utf16_win32.h"

namespace apptest {

const char* const kRoot = "C:/";
// The stand-in ends itself with TerminateProcess(..., 9).
const char* const kKilledOpenerReason = "打开程序失败（退出代码 9）";
const char* const kRootEncoded = "C%3A%2F";

std::string tricky_folder(const std::string& parent) {
    // A program's own path cannot hold a %NAME% of a defined variable
    // under Wine (command_line.h); the words after it can, and the tests
    // pass such words.
    const std::string dir = parent + "\\it's 100% & (x) ^ ! dir";
    std::filesystem::create_directories(std::filesystem::u8path(dir));
    return dir;
}

std::string install_stand_in(const std::string& folder, StandIn role) {
    const std::string program =
        folder + (role == StandIn::search_helper ? "\\tarvvovad-helper.exe" : "\\tarvvovad-desktop-helper.exe");
    CopyFileW(utf8_to_wide(program_beside_me("tarv_stand_in.exe")).c_str(), utf8_to_wide(program).c_str(), FALSE);
    return program;
}

std::string missing_program(const std::string& folder) { return folder + "\\missing\\tarvvovad-helper.exe"; }

// A text file, which cmd.exe does not start.
std::string not_a_program(const std::string& folder) {
    const std::string path = folder + "\\plain-file";
    write_file(path, "__TARV_LIMITED__=0\n");
    return path;
}

FakeHelper::~FakeHelper() {
    app::set_helper_program_path_for_tests(nullptr);
    // A test that failed may leave a sleeping run behind; end it so that
    // the runtime's shutdown does not wait for it.
    const int pid = std::atoi(read_file(dir_ + "/slow.pid").c_str());
    if (pid <= 0) return;
    HANDLE h = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return;
    wchar_t image[32768];
    DWORD n = 32768;
    if (QueryFullProcessImageNameW(h, 0, image, &n) && wide_to_utf8(image, n) == program_) TerminateProcess(h, 9);
    CloseHandle(h);
}

bool process_gone(int pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return true;
    const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

}  // namespace apptest
