#include "scope/mounts_posix.h"

#include <sys/vfs.h>

#include <unordered_map>

#include "scope/roots_posix.h"

namespace tarv_scope {
namespace {

// One line of the mount table.
struct Mount {
    std::string_view dev;  // major:minor
    std::string root;      // the folder of that file system shown here
    std::string point;     // where it is shown
    std::string_view type;
};

std::string unescape(std::string_view raw) {
    std::string out;
    for (size_t k = 0; k < raw.size(); ++k) {
        if (raw[k] == '\\' && k + 3 < raw.size() && raw[k + 1] >= '0' && raw[k + 1] <= '3' && raw[k + 2] >= '0' &&
            raw[k + 2] <= '7' && raw[k + 3] >= '0' && raw[k + 3] <= '7') {
            out.push_back(char((raw[k + 1] - '0') * 64 + (raw[k + 2] - '0') * 8 + (raw[k + 3] - '0')));
            k += 3;
        } else {
            out.push_back(raw[k]);
        }
    }
    return normalize_path(out);
}

// Each line: id parent major:minor root mount-point options [optional...] - fstype source super-options
std::vector<Mount> parse_mountinfo(std::string_view text) {
    std::vector<Mount> mounts;
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < text.size()) {
        std::string_view line = next_line(text, pos);

        fields.clear();
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ') ++i;
            size_t start = i;
            while (i < line.size() && line[i] != ' ') ++i;
            if (i > start) fields.push_back(line.substr(start, i - start));
        }
        if (fields.size() < 7) continue;
        size_t sep = 6;
        while (sep < fields.size() && fields[sep] != "-") ++sep;
        if (sep + 1 >= fields.size()) continue;
        mounts.push_back(Mount{fields[2], unescape(fields[3]), unescape(fields[4]), fields[sep + 1]});
    }
    return mounts;
}

// path is base or lies inside it ("/" holds everything).
bool inside(std::string_view path, std::string_view base) {
    if (base == "/") return true;
    return path.size() >= base.size() && path.compare(0, base.size(), base) == 0 &&
           (path.size() == base.size() || path[base.size()] == '/');
}

bool is_runtime_folder(std::string_view point) { return inside(point, "/run") || inside(point, "/dev"); }

// Whether walking kept reaches the folder that m shows: same file system, m's
// root inside kept's, and the place where it appears under kept's mount
// point not hidden by another mount (m itself, for a folder bound onto
// itself).
bool covers(const Mount& kept, const Mount& m, const std::vector<Mount>& all) {
    if (kept.dev != m.dev || !inside(m.root, kept.root)) return false;
    const std::string rest = m.root.substr(kept.root == "/" ? 0 : kept.root.size());
    const std::string seen = kept.point == "/" ? (rest.empty() ? "/" : rest) : kept.point + rest;
    for (const Mount& other : all) {
        if (other.point.size() > kept.point.size() && inside(other.point, kept.point) && inside(seen, other.point))
            return false;
    }
    return true;
}

}  // namespace

bool is_excluded_fs_type(std::string_view t) {
    static constexpr std::string_view kTypes[] = {
        // kernel pseudo file systems
        "proc",
        "sysfs",
        "devtmpfs",
        "devpts",
        "cgroup",
        "cgroup2",
        "debugfs",
        "tracefs",
        "securityfs",
        "pstore",
        "bpf",
        "configfs",
        "fusectl",
        "mqueue",
        "hugetlbfs",
        "autofs",
        "binfmt_misc",
        "efivarfs",
        "selinuxfs",
        "rpc_pipefs",
        "nfsd",
        "nsfs",
        "smackfs",
        "apparmorfs",
        // network and host-shared file systems
        "nfs",
        "nfs4",
        "cifs",
        "smb3",
        "smbfs",
        "afs",
        "9p",
        "ceph",
        "glusterfs",
        "lustre",
        "ncpfs",
        "coda",
        "virtiofs",
        "vboxsf",
        "vmhgfs",
        "davfs",
        "beegfs",
        "gpfs",
        // FUSE (fuseblk, a local disk, is walked)
        "fuse",
        // read-only package images
        "squashfs",
        "erofs",
        "cramfs",
    };
    for (std::string_view k : kTypes) {
        if (t == k) return true;
    }
    return t.substr(0, 5) == "fuse.";
}

bool folder_is_on_excluded_fs(int fd) {
    struct statfs sf;
    return fstatfs(fd, &sf) == 0 && is_excluded_fs_magic((unsigned long)sf.f_type);
}

bool is_excluded_fs_magic(unsigned long f) {
    switch (f) {
        case 0x9fa0:      // proc
        case 0x62656572:  // sysfs
        case 0x1cd1:      // devpts
        case 0x27e0eb:    // cgroup
        case 0x63677270:  // cgroup2
        case 0x64626720:  // debugfs
        case 0x74726163:  // tracefs
        case 0x73636673:  // securityfs
        case 0x6165676c:  // pstore
        case 0xcafe4a11:  // bpf
        case 0x62656570:  // configfs
        case 0x65735543:  // fusectl
        case 0x19800202:  // mqueue
        case 0x958458f6:  // hugetlbfs
        case 0x0187:      // autofs
        case 0x42494e4d:  // binfmt_misc
        case 0xde5e81e4:  // efivarfs
        case 0xf97cff8c:  // selinuxfs
        case 0x6e736673:  // nsfs
        case 0x6969:      // nfs
        case 0x517b:      // smbfs
        case 0xff534d42:  // cifs
        case 0xfe534d42:  // smb2
        case 0x5346414f:  // afs
        case 0x6b414653:  // kafs
        case 0x01021997:  // 9p
        case 0x00c36400:  // ceph
        case 0x73757245:  // coda
        case 0x564c:      // ncp
        case 0x65735546:  // fuse (also fuseblk and virtiofs)
        case 0x73717368:  // squashfs
        case 0xe0f5e1e2:  // erofs
        case 0x28cd3d45:  // cramfs
            return true;
        default:
            return false;
    }
}

std::vector<std::string> excluded_mount_points(std::string_view text) {
    std::vector<Mount> all = parse_mountinfo(text);
    // A later mount on the same folder hides the earlier one.
    std::unordered_map<std::string_view, size_t> last_at;
    for (size_t i = 0; i < all.size(); ++i) last_at[all[i].point] = i;

    // What the type or the place leaves out, and what lies below it.
    enum class Fate { walked, by_type, below, hidden };
    std::vector<Fate> fate(all.size(), Fate::walked);
    std::vector<std::string_view> left_out;
    for (size_t i = 0; i < all.size(); ++i) {
        const Mount& m = all[i];
        if (last_at[m.point] != i) {
            fate[i] = Fate::hidden;
            continue;
        }
        if (m.point == "/") continue;  // the walk's own start
        for (std::string_view e : left_out) {
            if (inside(m.point, e)) fate[i] = Fate::below;
        }
        if (fate[i] == Fate::below) continue;
        if (is_excluded_fs_type(m.type) || ((m.type == "tmpfs" || m.type == "ramfs") && is_runtime_folder(m.point))) {
            fate[i] = Fate::by_type;
            left_out.push_back(m.point);
        }
    }

    // A second view of a folder: another walked mount shows the same folder
    // or one around it (the wider view wins, then the earlier line).
    std::vector<std::string> excluded;
    for (size_t i = 0; i < all.size(); ++i) {
        const Mount& m = all[i];
        bool listed = fate[i] == Fate::by_type;
        if (fate[i] == Fate::walked && m.point != "/") {
            for (size_t k = 0; k < all.size() && !listed; ++k) {
                const Mount& other = all[k];
                if (k == i || fate[k] != Fate::walked) continue;
                const bool wider = other.root.size() < m.root.size() || (other.root == m.root && k < i);
                listed = wider && covers(other, m, all);
            }
        }
        if (!listed) continue;
        bool below = false;
        for (const std::string& e : excluded) below = below || inside(m.point, e);
        if (!below) excluded.push_back(m.point);
    }
    return excluded;
}

std::vector<std::string> fallback_excluded_folders() { return {"/proc", "/sys", "/dev", "/run"}; }

}  // namespace tarv_scope
