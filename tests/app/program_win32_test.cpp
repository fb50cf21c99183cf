// The Windows program as a file: the icon, the version information with
// the build stamp and the manifest it carries, and the window mode's words
// in --help, which name only what Windows has.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/beside_win32.h"
#include "tests/support/windows_test_support.h"

namespace {

// The program's resources, read without running it.
class ProgramFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Both flags map the file as data, so no entry point runs and no imports are loaded, yet
        // the resource functions accept the handle.
        module_ = LoadLibraryExW(utf8_to_wide(program_beside_me("tarvvovad.exe")).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr);
    }
    // TearDown also runs after the ASSERT in SetUp has failed, so the handle may still be null
    // here.
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    // Gives a copy of one resource's bytes, or an empty string when a lookup step fails, which is
    // why callers check for empty first. The copy is needed to outlast the module: LockResource
    // points into the mapping that FreeLibrary takes away.
    std::string resource(LPCWSTR type, int id) {
        HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        if (!r) return {};
        HGLOBAL g = LoadResource(module_, r);
        const char* p = g ? static_cast<const char*>(LockResource(g)) : nullptr;
        return p ? std::string(p, SizeofResource(module_, r)) : std::string();
    }
    HMODULE module_ = nullptr;
};

// The icon's own images, as its group resource lists them: every size the
// tray and Explorer show from 100 to 200 %, none scaled from another.
TEST_F(ProgramFile, IconHoldsAnImageForEverySizeWindowsShows) {
    const std::string group = resource(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, 1);
    ASSERT_GE(group.size(), 6u);
    // GRPICONDIR: reserved, type, count; then 14-byte entries whose first
    // byte is the width (0 for 256).
    const auto count =
        static_cast<size_t>(static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8);
    ASSERT_EQ(group.size(), 6 + 14 * count);
    std::set<int> sizes;
    for (size_t i = 0; i < count; ++i) {
        const int width = static_cast<unsigned char>(group[6 + 14 * i]);
        sizes.insert(width == 0 ? 256 : width);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 40, 48, 64, 256}));
}

TEST_F(ProgramFile, IconAtTheSizesTheWindowAndTrayShow) {
    for (int size : {16, 20, 24, 32, 40, 48, 64, 256}) {
        SCOPED_TRACE(size);
        auto icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm{};
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, size);
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

TEST_F(ProgramFile, VersionInformationCarriesTheBuildStamp) {
    const std::string stamp = TARV_BUILD_STAMP;
    // The groups below cut 4 + 4 + 4 + 2 = 14 digits. Each fills one 16-bit word, and the largest
    // group, 9999, fits. The comparison is numeric, so a group "0930" is expected as 930.
    ASSERT_EQ(stamp.size(), 14u);
    std::string block = resource(MAKEINTRESOURCEW(16) /* RT_VERSION */, 1);
    ASSERT_FALSE(block.empty());
    // VerQueryValueW wants a copy it may write into.
    std::vector<char> copy(block.begin(), block.end());
    copy.resize(copy.size() * 2);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    // fixed, and later text, point into copy, so copy must not be resized or destroyed while they
    // are read.
    ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    // yyyy, mmdd, hhmm, ss
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), std::stoul(stamp.substr(0, 4)));
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), std::stoul(stamp.substr(4, 4)));
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), std::stoul(stamp.substr(8, 4)));
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), std::stoul(stamp.substr(12, 2)));
    wchar_t* text = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(copy.data(), L"\\StringFileInfo\\080404b0\\FileVersion", reinterpret_cast<void**>(&text), &len));
    EXPECT_EQ(wide_to_utf8(text), stamp);
    ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\StringFileInfo\\080404b0\\FileDescription",
                               reinterpret_cast<void**>(&text), &len));
    EXPECT_EQ(wide_to_utf8(text),
              "tarvvovad \xE6\x96\x87\xE4\xBB\xB6\xE6\x90\x9C\xE7\xB4\xA2\xE6\x9D\xA1");  // 文件搜索条
}

TEST_F(ProgramFile, ManifestAsksForPerMonitorDpiUtf8AndCommonControls6) {
    const std::string manifest = resource(MAKEINTRESOURCEW(24) /* RT_MANIFEST */, 1);
    ASSERT_FALSE(manifest.empty()) << "the loader reads the manifest of resource 1";
    // The pieces are matched as plain text, not as parsed XML, so quotes and brackets count.
    // ">PerMonitorV2" has no closing bracket, which leaves room for further values after it.
    for (const char* want : {">PerMonitorV2", ">true/pm<", ">UTF-8<", "name=\"Microsoft.Windows.Common-Controls\"",
                             "version=\"6.0.0.0\"", "level=\"asInvoker\""}) {
        EXPECT_NE(manifest.find(want), std::string::npos) << want;
    }
}

#if TARV_HAVE_GUI
TEST(ProgramHelp, WindowModeNamesWhatWindowsHas) {
    const tarv_test::ProgramResult help = tarv_test::run_program(program_beside_me("tarvvovad.exe"), {"--help"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    for (const char* want : {"--toggle", "--hidden", "--search", "--autostart on|off", "--quit"}) {
        EXPECT_NE(help.out.find(want), std::string::npos) << want << "\n" << help.out;
    }
    // Linux desktops' ways: WebDriver, DISPLAY.
    for (const char* absent : {"--automation", "WebKitWebDriver", "DISPLAY"}) {
        EXPECT_EQ(help.out.find(absent), std::string::npos) << absent << "\n" << help.out;
    }
}
#endif

}  // namespace
