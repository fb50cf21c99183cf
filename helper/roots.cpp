/*
 * Works out which desktop folders to search and which mount points belong to pseudo file systems.
 * For the desktops, each user's config file is read and parsed for a named folder, with a plain
 * default behind it; the candidates are then normalized, checked on disk and reduced to one entry
 * per real folder. The mount side works on text alone: it splits each line of the table into
 * fields, filters by type name and decodes the path. No state is kept between calls.
 */
#include "helper/roots.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarv_helper {
namespace {

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

std::string join(std::string_view a, std::string_view b) {
  std::string s(a);
  if (s.empty() || s.back() != '/') s.push_back('/');
  s.append(b);
  return s;
}

}  // namespace

// On a failed open, out keeps its old content; on a read error or an oversized file it holds a
// partial text, so callers must look at the result first. The size is tested after each append,
// which bounds the memory used even for a file that never ends.
bool read_small_file(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[16384];
  bool ok = true;
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
    if (out.size() > (1u << 20)) {  // no real user-dirs.dirs or mount table is that big
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

// Scans line by line and leaves a line at the first thing that does not fit, so a malformed line
// never disturbs a value found earlier. With home "/home/u", the line XDG_DESKTOP_DIR="$HOME/Desk"
// gives "/home/u/Desk".
std::string desktop_dir_from_user_dirs(std::string_view text, std::string_view home) {
  std::string result;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;

    size_t i = 0;
    while (i < line.size() && is_blank_char(line[i])) ++i;
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
    if (line.substr(i, kKey.size()) != kKey) continue;
    i += kKey.size();
    while (i < line.size() && is_blank_char(line[i])) ++i;
    // Demanding "=" here also turns away longer names that merely begin with the key.
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    while (i < line.size() && is_blank_char(line[i])) ++i;
    if (i >= line.size() || line[i] != '"') continue;
    ++i;
    std::string value;
    constexpr std::string_view kHome = "$HOME";
    // $HOME counts only as a whole word: "$HOMEX/a" fails this test, then fails the next one
    // because it does not start with a slash.
    if (line.substr(i, kHome.size()) == kHome &&
        (i + kHome.size() == line.size() || line[i + kHome.size()] == '/' ||
         line[i + kHome.size()] == '"')) {
      value.assign(home);
      i += kHome.size();
    } else if (i >= line.size() || line[i] != '/') {
      continue;  // only "$HOME/..." and absolute paths are valid
    }
    bool closed = false;
    while (i < line.size()) {
      char c = line[i++];
      if (c == '"') {
        closed = true;
        break;
      }
      // The character after a backslash is taken as it is, so an escaped quote becomes part of the
      // value and does not end it.
      if (c == '\\' && i < line.size()) c = line[i++];
      value.push_back(c);
    }
    if (!closed) continue;
    // Assigned only once the closing quote was seen; later valid lines overwrite it, and text
    // behind the quote is ignored.
    result = std::move(value);
  }
  return result;
}

// Whether the folder exists is not checked here; desktop_roots drops missing ones.
std::string user_desktop_dir(const std::string& home, const std::string& config_dir) {
  std::string text;
  if (!config_dir.empty() && read_small_file(join(config_dir, "user-dirs.dirs"), text)) {
    std::string dir = desktop_dir_from_user_dirs(text, home);
    if (!dir.empty()) return dir;
  }
  return join(home, "Desktop");
}

// Works on the text alone: "//a///b/" becomes "/a/b", while "." and ".." parts and links stay as
// they are.
std::string normalize_path(std::string_view path) {
  std::string s;
  s.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !s.empty() && s.back() == '/') continue;
    s.push_back(c);
  }
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::vector<std::string> desktop_roots(const char* home, const char* xdg_config_home,
                                       const char* users_root) {
  std::vector<std::string> candidates;
  if (home && *home) {
    // A relative config path is ignored in favour of home/.config, since it would depend on the
    // working directory.
    std::string config = (xdg_config_home && xdg_config_home[0] == '/')
                             ? std::string(xdg_config_home)
                             : join(home, ".config");
    candidates.push_back(user_desktop_dir(home, config));
  }
  if (users_root && *users_root) {
    std::vector<std::string> users;
    if (DIR* d = opendir(users_root)) {
      while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        std::string user = join(users_root, e->d_name);
        struct stat st;
        // A user folder may be a link to the real one; follow it here.
        if (stat(user.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) users.push_back(std::move(user));
      }
      closedir(d);
    }
    // readdir gives names in no fixed order; sorting makes the list of roots repeatable.
    std::sort(users.begin(), users.end());
    for (const std::string& user : users) {
      candidates.push_back(user_desktop_dir(user, join(user, ".config")));
    }
  }

  std::vector<std::string> roots;
  std::vector<std::pair<dev_t, ino_t>> ids;
  for (const std::string& c : candidates) {
    std::string path = normalize_path(c);
    if (path.empty()) continue;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Device and inode identify the folder itself, so two spellings or a link to the same place
    // count once. This matters when the current user's home also lies under users_root: that
    // desktop is a candidate twice, and the first one keeps its place.
    std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    ids.push_back(id);
    roots.push_back(std::move(path));
  }
  return roots;
}

// The match is exact, which is why cgroup and cgroup2 each have an entry.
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

// Covers fewer types than the name list: devtmpfs, rpc_pipefs, nfsd, smackfs and apparmorfs have
// no case here.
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
    // The number of optional fields varies, so the type is found through the "-" separator. In "25
    // 30 0:23 / /proc rw shared:5 - proc proc rw" the separator is field 7 and the type field 8;
    // without "shared:5" they are 6 and 7.
    size_t sep = 6;
    while (sep < fields.size() && fields[sep] != "-") ++sep;
    if (sep + 1 >= fields.size()) continue;
    if (!is_pseudo_fs_type(fields[sep + 1])) continue;

    // Decoded only after the split: a space inside a path is escaped in the table, and decoding
    // earlier would cut the path in two.
    std::string_view raw = fields[4];
    std::string point;
    for (size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] == '\\' && k + 3 < raw.size() && raw[k + 1] >= '0' && raw[k + 1] <= '3' &&
          raw[k + 2] >= '0' && raw[k + 2] <= '7' && raw[k + 3] >= '0' && raw[k + 3] <= '7') {
        // "\040" gives 0*64 + 4*8 + 0 = 32, a space. A first digit of at most 3 keeps the value
        // within 255.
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
