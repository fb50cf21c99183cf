// The snapshot: what is saved loads back as the same answers; anything
// damaged, of another version, user or scope, reached through a link or
// left where others may change it is refused, and nothing in it crashes
// the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "index/index.h"
#include "tests/helper/test_tree.h"

using tarv_index::Generation;
using tarv_index::GenerationPtr;
using tarv_index::Scope;
using tarv_test::TempTree;

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const std::string& path, const std::string& data, mode_t mode = 0600) {
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    fchmod(fd, mode);
    close(fd);
}

// The header's layout (snapshot_posix.cpp): magic, version, uid, payload
// size, checksum.
constexpr size_t kVersionAt = 8, kUidAt = 12, kChecksumAt = 24, kHeaderBytes = 32;

void reseal(std::string& data) {
    const uint64_t c = tarv_index::snapshot_checksum(data.data() + kHeaderBytes, data.size() - kHeaderBytes);
    memcpy(data.data() + kChecksumAt, &c, 8);
}

struct Fixture {
    TempTree t;
    Scope scope;
    GenerationPtr g;
    std::string dir, path;
    Fixture() {
        for (const char* f :
             {"r/a/q1.txt", "r/a/b/q2", "r/\xE6\x8A\xA5\xE5\x91\x8A.doc", "r/c/notes", "r/c/ReadMe.TXT"})
            t.file(f);
        scope.roots = {t.path("r")};
        g = Generation::build(scope);
        dir = t.dir("cache/tarvvovad");
        chmod(dir.c_str(), 0700);
        path = dir + "/index";
    }
    std::vector<std::string> answer(const Generation& gen, const char* q) const { return gen.query(q, 100).paths; }
};

}  // namespace

TEST(Snapshot, SavedIsLoadedWithTheSameAnswers) {
    Fixture f;
    ASSERT_TRUE(f.g->save(f.path));
    struct stat st;
    ASSERT_EQ(stat(f.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string why;
    const GenerationPtr back = Generation::load(f.path, f.scope, &why);
    ASSERT_TRUE(back) << why;
    // Caught up, its entries are copied out of the loaded file's bytes.
    const GenerationPtr caught = Generation::catch_up(*back, f.scope);
    for (const char* q : {"q", "bg", "notes", "zz", "readme", "README.txt"}) {
        EXPECT_EQ(f.answer(*back, q), f.answer(*f.g, q)) << q;
        EXPECT_EQ(f.answer(*caught, q), f.answer(*f.g, q)) << q;
    }
    EXPECT_EQ(f.answer(*back, "q").size(), 2u);
    // A name kept apart from its key keeps its own spelling.
    EXPECT_EQ(f.answer(*back, "readme"), std::vector<std::string>{f.t.path("r/c/ReadMe.TXT")});
    EXPECT_EQ(back->entries(), f.g->entries());
    // No temporary file is left beside it.
    EXPECT_EQ(read_all(f.path).size() > kHeaderBytes, true);
    const std::string listing = [&] {
        std::string names;
        for (const std::string& p : tarv_test::model_walk({f.dir}, [](const std::string&) { return true; }))
            names += p + "\n";
        return names;
    }();
    EXPECT_EQ(listing, f.path + "\n");
}

TEST(Snapshot, RefusedWhenNotSoundOrNotOurs) {
    Fixture f;
    ASSERT_TRUE(f.g->save(f.path));
    const std::string good = read_all(f.path);
    ASSERT_GT(good.size(), kHeaderBytes);
    auto patched = [&good](size_t at, uint32_t v) {
        std::string d = good;
        memcpy(d.data() + at, &v, 4);
        return d;
    };
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x20;
    std::string other_uid = patched(kUidAt, uint32_t(geteuid()) + 1);
    struct Case {
        const char* what;
        std::string data;
        mode_t mode;
    } cases[] = {
        {"empty", "", 0600},
        {"truncated header", good.substr(0, 20), 0600},
        {"truncated", good.substr(0, good.size() - 9), 0600},
        {"a byte flipped", flipped, 0600},
        {"a byte added", good + "x", 0600},
        {"another version", patched(kVersionAt, 99), 0600},
        {"another user", other_uid, 0600},
        {"readable by others", good, 0644},
        {"writable by the group", good, 0620},
    };
    for (const Case& c : cases) {
        write_all(f.path, c.data, c.mode);
        std::string why;
        EXPECT_FALSE(Generation::load(f.path, f.scope, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }

    // Another scope.
    write_all(f.path, good);
    Scope other = f.scope;
    other.roots.push_back(f.t.path("r/a"));
    EXPECT_FALSE(Generation::load(f.path, other, nullptr));
    EXPECT_TRUE(Generation::load(f.path, f.scope, nullptr));
    // A folder left out inside the root is another scope; one elsewhere on
    // the system (a mount that came since) changes nothing it holds.
    for (const auto& [skip, same] : {std::pair<std::string, bool>{f.t.path("r/c"), false},
                                     {f.t.path("r"), false},
                                     {f.t.path("r-beside"), true},
                                     {f.t.path("elsewhere/r"), true}}) {
        Scope skipping = f.scope;
        skipping.skip_dirs.push_back(skip);
        EXPECT_EQ(bool(Generation::load(f.path, skipping, nullptr)), same) << skip;
    }

    // A link to a sound snapshot, and a sound snapshot in a folder others
    // may enter.
    const std::string real = f.dir + "/real";
    write_all(real, good);
    unlink(f.path.c_str());
    ASSERT_EQ(symlink(real.c_str(), f.path.c_str()), 0);
    EXPECT_FALSE(Generation::load(f.path, f.scope, nullptr)) << "a link";
    unlink(f.path.c_str());
    write_all(f.path, good);
    ASSERT_EQ(chmod(f.dir.c_str(), 0755), 0);
    EXPECT_FALSE(Generation::load(f.path, f.scope, nullptr)) << "folder 0755";
    // Saving makes the folder private again.
    ASSERT_TRUE(f.g->save(f.path));
    struct stat st;
    ASSERT_EQ(stat(f.dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(Generation::load(f.path, f.scope, nullptr));

    // Another owner: as root, the file given away.
    if (geteuid() == 0) {
        write_all(f.path, good);
        ASSERT_EQ(chown(f.path.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(Generation::load(f.path, f.scope, nullptr)) << "another owner";
    }
}

// Damage that the checksum cannot see (the checksum made anew): every byte
// of the payload changed in turn loads as nothing or as a generation whose
// queries and paths work.
TEST(Snapshot, NothingInItCanCrashTheProgram) {
    Fixture f;
    ASSERT_TRUE(f.g->save(f.path));
    const std::string good = read_all(f.path);
    size_t refused = 0;
    for (size_t at = kHeaderBytes; at < good.size(); ++at)
        for (unsigned char x : {0x01, 0x80, 0xFF}) {
            std::string d = good;
            d[at] = char((unsigned char)d[at] ^ x);
            reseal(d);
            write_all(f.path, d);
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
