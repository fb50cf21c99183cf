/*
 * Decides by type name or by statfs number whether a file system is a pseudo one, and uses the
 * name test to pick mount points out of a mount table text. Each line is split, tested by type,
 * and only then has its path decoded and normalized. Nothing is kept between calls.
 */
#include "helper/mounts.h"

#include "helper/roots.h"

namespace tarv_helper {

bool is_pseudo_fs_type(std::string_view t) {
  static constexpr std::string_view kTypes[] = {
      "proc",       "sysfs",     "devtmpfs", "devpts",   "cgroup",      "cgroup2",
      "debugfs",    "tracefs",   "securityfs", "pstore", "bpf",         "configfs",
      "fusectl",    "mqueue",    "hugetlbfs", "autofs",  "binfmt_misc", "efivarfs",
      "selinuxfs",  "rpc_pipefs", "nfsd",     "nsfs",    "smackfs",     "apparmorfs",
  };
  for (std::string_view k : kTypes) {
    if (t == k) return true;
  }
  return false;
}

// A number that is not listed counts as an ordinary file system.
bool is_pseudo_fs_magic(unsigned long f) {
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
      return true;
    default:
      return false;
  }
}

std::vector<std::string> pseudo_mount_points(std::string_view text) {
  // Each line: id parent major:minor root mount-point options [optional...] - fstype source super-options
  std::vector<std::string> points;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;

    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ') ++i;
      if (i > start) fields.push_back(line.substr(start, i - start));
    }
    if (fields.size() < 7) continue;
    // Optional fields vary in number, so the type is found from the "-" after them: with "rw
    // shared:1 - proc", shared:1 is field 6, sep stops at 7 and the type is field 8.
    size_t sep = 6;
    while (sep < fields.size() && fields[sep] != "-") ++sep;
    if (sep + 1 >= fields.size()) continue;
    if (!is_pseudo_fs_type(fields[sep + 1])) continue;

    std::string_view raw = fields[4];
    std::string point;
    for (size_t k = 0; k < raw.size(); ++k) {
      // Decoding comes after the split, or a decoded space would break the path in two. "\040"
      // gives 0*64 + 4*8 + 0 = 32, a space; a first digit of at most 3 keeps the value within a
      // byte. An incomplete escape stays as it is.
      if (raw[k] == '\\' && k + 3 < raw.size() && raw[k + 1] >= '0' && raw[k + 1] <= '3' &&
          raw[k + 2] >= '0' && raw[k + 2] <= '7' && raw[k + 3] >= '0' && raw[k + 3] <= '7') {
        point.push_back(char((raw[k + 1] - '0') * 64 + (raw[k + 2] - '0') * 8 + (raw[k + 3] - '0')));
        k += 3;
      } else {
        point.push_back(raw[k]);
      }
    }
    points.push_back(normalize_path(point));
  }
  return points;
}

}  // namespace tarv_helper
