// The arguments on Windows, read from the UTF-16 command line.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/program/arguments.h"
#include "text/utf16_win32.h"

namespace app {

void utf8_arguments(int* argc, char*** argv) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return;
    // Kept for the whole run, as argv is.
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    texts.clear();
    for (int i = 0; i < n; ++i) texts.push_back(wide_to_utf8(wide[i]));
    LocalFree(wide);
    pointers.clear();
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    *argc = n;
    *argv = pointers.data();
}

}  // namespace app
