// The snapshot on Windows: what is saved loads back as the same answers,
// owned by the user and open to nobody else; anything damaged, of another
// version, user or scope, a reparse point, a folder, or readable by every
// user is refused, and nothing in it crashes the program.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "index/index.h"
#include "tests/index/private_folder_win32.h"
#include "tests/support/windows_test_support.h"

using tarv_index::Generation;
using tarv_index::GenerationPtr;
using tarv_index::Scope;
using tarv_test::TempTree;
using tarv_test::wide;

namespace {

// The header's layout (snapshot.cpp): magic, version, user, payload size,
// checksum.
constexpr size_t kVersionAt = 8, kUserAt = 12, kChecksumAt = 24, kHeaderBytes = 32;

void reseal(std::string& data) {
    const uint64_t c = tarv_index::snapshot_checksum(data.data() + kHeaderBytes, data.size() - kHeaderBytes);
    memcpy(data.data() + kChecksumAt, &c, 8);
}

// Replaces what the file at path holds, keeping the file (its owner and
// access list) as it is.
void overwrite(const std::string& path, const std::string& data) {
    HANDLE f = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
    DWORD wrote = 0;
    const bool ok = data.empty() || WriteFile(f, data.data(), DWORD(data.size()), &wrote, nullptr);
    CloseHandle(f);
    ASSERT_TRUE(ok && wrote == data.size()) << path;
}

// Whether the file's access list lets anyone but its owner in.
std::string access_list(const std::string& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &sd) != ERROR_SUCCESS)
        return "";
    wchar_t* text = nullptr;
    std::string out;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
        out = wide_to_utf8(text);
        LocalFree(text);
    }
    LocalFree(sd);
    return out;
}

// Owned by this user, whose SID has an entry in the access list; no entry
// for every user, every signed-in user or the users of the machine.
void expect_private(const std::string& path) {
    const std::string acl = access_list(path);
    const size_t d = acl.find("D:");
    ASSERT_EQ(acl.rfind("O:S-", 0), 0u) << acl;
    ASSERT_NE(d, std::string::npos) << acl;
    const std::string owner = acl.substr(2, d - 2);
    EXPECT_NE(acl.find(";;;" + owner + ")"), std::string::npos) << acl;
    for (const char* group : {";;;WD)", ";;;AU)", ";;;BU)", ";;;IU)"})
        EXPECT_EQ(acl.find(group), std::string::npos) << acl;
}

// Gives every user the rights in access.
bool open_to_everyone(const std::string& path, DWORD access = GENERIC_READ) {
    EXPLICIT_ACCESSW ea{};
    ea.grfAccessPermissions = access;
    ea.grfAccessMode = GRANT_ACCESS;
    ea.grfInheritance = NO_INHERITANCE;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    ea.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    wchar_t everyone[] = L"EVERYONE";
    ea.Trustee.ptstrName = everyone;
    PACL old_acl = nullptr, new_acl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::wstring w = wide(path);
    if (GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old_acl, nullptr,
                              &sd) != ERROR_SUCCESS)
        return false;
    bool ok = SetEntriesInAclW(1, &ea, old_acl, &new_acl) == ERROR_SUCCESS &&
              SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, new_acl,
                                    nullptr) == ERROR_SUCCESS;
    LocalFree(new_acl);
    LocalFree(sd);
    return ok;
}

struct Fixture {
    TempTree t{"index-snapshot"};
    Scope scope;
    GenerationPtr g;
    std::string dir, path;
    Fixture() {
        for (const char* f : {"r/a/q1.txt", "r/a/b/q2", "r/\xE6\x8A\xA5\xE5\x91\x8A.doc", "r/c/notes"}) t.file(f);
        scope.roots = {t.path("r")};
        g = Generation::build(scope);
        dir = tarv_test::private_dir(t.dir("cache") + "\\tarvvovad");
        path = dir + "\\index";
    }
    std::vector<std::string> answer(const Generation& gen, const char* q) const { return gen.query(q, 100).paths; }
};

}  // namespace

TEST(SnapshotWindows, SavedIsLoadedWithTheSameAnswers) {
    Fixture f;
    ASSERT_TRUE(f.g->save(f.path));
    std::string why;
    const GenerationPtr back = Generation::load(f.path, f.scope, &why);
    ASSERT_TRUE(back) << why;
    for (const char* q : {"q", "bg", "notes", "zz"}) EXPECT_EQ(f.answer(*back, q), f.answer(*f.g, q)) << q;
    EXPECT_EQ(f.answer(*back, "q").size(), 2u);
    EXPECT_EQ(back->entries(), f.g->entries());
    // The file is the user's alone (Wine keeps only what the Unix mode
    // says: the user and the system), and no temporary file is left beside
    // it.
    expect_private(f.path);
    std::vector<std::string> names;
    WIN32_FIND_DATAW e;
    HANDLE h = FindFirstFileW(wide(f.dir + "\\*").c_str(), &e);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do {
        const std::string n = wide_to_utf8(e.cFileName);
        if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileW(h, &e));
    FindClose(h);
    EXPECT_EQ(names, std::vector<std::string>{"index"});
    // Saved again over itself.
    ASSERT_TRUE(f.g->save(f.path));
    EXPECT_TRUE(Generation::load(f.path, f.scope, nullptr));
}

TEST(SnapshotWindows, RefusedWhenNotSoundOrNotOurs) {
    Fixture f;
    ASSERT_TRUE(f.g->save(f.path));
    const std::string good = tarv_test::read_whole_file(wide(f.path));
    ASSERT_GT(good.size(), kHeaderBytes);
    auto patched = [&good](size_t at, uint32_t v) {
        std::string d = good;
        memcpy(d.data() + at, &v, 4);
        return d;
    };
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x20;
    uint32_t user;
    memcpy(&user, good.data() + kUserAt, 4);
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"truncated header", good.substr(0, 20)},
        {"truncated", good.substr(0, good.size() - 9)},
        {"a byte flipped", flipped},
        {"a byte added", good + "x"},
        {"another version", patched(kVersionAt, 99)},
        {"another user", patched(kUserAt, user + 1)},
    };
    for (const Case& c : cases) {
        overwrite(f.path, c.data);
        std::string why;
        EXPECT_FALSE(Generation::load(f.path, f.scope, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }

    // Another scope.
    overwrite(f.path, good);
    Scope other = f.scope;
    other.roots.push_back(f.t.path("r/a"));
    std::string why;
    EXPECT_FALSE(Generation::load(f.path, other, &why));
    EXPECT_EQ(why, "of another scope");
    ASSERT_TRUE(Generation::load(f.path, f.scope, nullptr));

    // Readable by every user.
    ASSERT_TRUE(open_to_everyone(f.path));
    EXPECT_FALSE(Generation::load(f.path, f.scope, &why)) << access_list(f.path);
    EXPECT_EQ(why, "readable by others");
    // Saving replaces it with a private one.
    ASSERT_TRUE(f.g->save(f.path));
    EXPECT_TRUE(Generation::load(f.path, f.scope, nullptr));

    // A folder every user may list is no harm; one every user may change
    // (and swap the snapshot in) is refused. Saving closes the folder again.
    ASSERT_TRUE(open_to_everyone(f.dir, FILE_LIST_DIRECTORY | FILE_TRAVERSE));
    ASSERT_NE(access_list(f.dir).find(";;;WD)"), std::string::npos) << access_list(f.dir);
    EXPECT_TRUE(Generation::load(f.path, f.scope, &why)) << why << " " << access_list(f.dir);
    ASSERT_TRUE(f.g->save(f.path));
    ASSERT_TRUE(open_to_everyone(f.dir, FILE_ADD_FILE | FILE_DELETE_CHILD));
    ASSERT_NE(access_list(f.dir).find(";;;WD)"), std::string::npos) << access_list(f.dir);
    EXPECT_FALSE(Generation::load(f.path, f.scope, &why));
    EXPECT_EQ(why, "its folder is not private");
    ASSERT_TRUE(f.g->save(f.path));
    EXPECT_TRUE(Generation::load(f.path, f.scope, &why)) << why << " " << access_list(f.dir);

    // A folder where the file should be.
    ASSERT_TRUE(DeleteFileW(wide(f.path).c_str()));
    ASSERT_TRUE(CreateDirectoryW(wide(f.path).c_str(), nullptr));
    EXPECT_FALSE(Generation::load(f.path, f.scope, &why));
    EXPECT_EQ(why, "not a file");
    ASSERT_TRUE(RemoveDirectoryW(wide(f.path).c_str()));
    EXPECT_FALSE(Generation::load(f.path, f.scope, &why));
    EXPECT_EQ(why, "none");
}

// A reparse point in the snapshot's place, or in its folder's, is refused.
// Wine keeps no reparse points of its own and shows a Unix link to a folder
// as one (a link to a file it shows as the file): the build's fixture holds
// real\ (a private folder), linked (a link to it) and real\index-link (a
// link to a folder where a snapshot is looked for).
TEST(SnapshotWindows, RefusedThroughAReparsePoint) {
    const char* fixture = std::getenv("TARV_INDEX_FIXTURE");
    if (!fixture) GTEST_SKIP() << "no fixture with links";
    Fixture f;
    const std::string dir = tarv_test::windows_path_of(std::string(fixture) + "/snapshot");
    ASSERT_TRUE(f.g->save(dir + "\\real\\index"));
    ASSERT_TRUE(Generation::load(dir + "\\real\\index", f.scope, nullptr));
    for (const char* link : {"\\linked", "\\real\\index-link"}) {
        const DWORD a = GetFileAttributesW(wide(dir + link).c_str());
        ASSERT_NE(a, INVALID_FILE_ATTRIBUTES) << link;
        ASSERT_TRUE(a & FILE_ATTRIBUTE_REPARSE_POINT) << link;
    }
    std::string why;
    EXPECT_FALSE(Generation::load(dir + "\\linked\\index", f.scope, &why));
    EXPECT_EQ(why, "its folder is not private");
    EXPECT_FALSE(f.g->save(dir + "\\linked\\index"));
    EXPECT_FALSE(Generation::load(dir + "\\real\\index-link", f.scope, &why));
    EXPECT_EQ(why, "a link");
}

// Damage that the checksum cannot see (the checksum made anew): every byte
// of the payload changed in turn loads as nothing or as a generation whose
// queries and paths work.
TEST(SnapshotWindows, NothingInItCanCrashTheProgram) {
    Fixture f;
    ASSERT_TRUE(f.g->save(f.path));
    const std::string good = tarv_test::read_whole_file(wide(f.path));
    size_t refused = 0;
    for (size_t at = kHeaderBytes; at < good.size(); ++at)
        for (unsigned char x : {0x01, 0x80, 0xFF}) {
            std::string d = good;
            d[at] = char((unsigned char)d[at] ^ x);
            reseal(d);
            overwrite(f.path, d);
            const GenerationPtr g = Generation::load(f.path, f.scope, nullptr);
            if (!g) {
                ++refused;
                continue;
            }
            for (const char* q : {"q", "bg", "", "\xCC\x81"}) g->query(q, 10);
            for (uint32_t e = 0; e < g->entries(); ++e) (void)g->path_of(e);
            (void)Generation::catch_up(*g, f.scope);
        }
    EXPECT_GT(refused, 0u);
}

// The snapshot's place is the user's local application data.
TEST(SnapshotWindows, LivesInTheLocalApplicationData) {
    TempTree t("index-appdata");
    const std::wstring local = wide(t.path("Local"));
    ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
    const wchar_t* before = _wgetenv(L"LOCALAPPDATA");
    const std::wstring saved = before ? before : L"";
    SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str());
    _wputenv_s(L"LOCALAPPDATA", local.c_str());
    const std::string place = tarv_index::snapshot_path();
    _wputenv_s(L"LOCALAPPDATA", saved.c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", saved.empty() ? nullptr : saved.c_str());
    EXPECT_EQ(place, t.path("Local/tarvvovad/index"));
    expect_private(t.path("Local/tarvvovad"));
}
