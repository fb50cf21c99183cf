#include "helper/search.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "helper/matcher.h"
#include "helper/mounts.h"
#include "helper/output.h"
#include "helper/query.h"
#include "helper/roots.h"
#include "helper/walker.h"

namespace tarv_helper {
namespace {

constexpr char kLimited0[] = "__TARV_LIMITED__=0\n";
constexpr char kLimited1[] = "__TARV_LIMITED__=1\n";

}  // namespace

int run_search(const char* scope, const char* bytes, const char* timeout_ms,
               const char* max_results, const SearchEnvironment& env, int out_fd) {
  std::string query;
  WalkOptions opt;
  if (!parse_query_bytes(bytes, query)) {
    fprintf(stderr, "tarvvovad-helper: search: BYTES must be decimal byte values (0-255) joined by commas\n\n");
    return 2;
  }
  if (!parse_count(timeout_ms, opt.timeout_ms)) {
    fprintf(stderr, "tarvvovad-helper: search: TIMEOUT_MS must be a non-negative whole number\n\n");
    return 2;
  }
  if (!parse_count(max_results, opt.max_results)) {
    fprintf(stderr, "tarvvovad-helper: search: MAX_RESULTS must be a non-negative whole number\n\n");
    return 2;
  }
  if (is_blank(query)) return 0;

  Output out(out_fd);
  if (strcmp(scope, "system") == 0) {
    opt.roots.push_back("/");
    std::string mounts;
    if (env.mountinfo_path && read_small_file(env.mountinfo_path, mounts) && !mounts.empty()) {
      opt.skip_dirs = pseudo_mount_points(mounts);
    } else {
      opt.skip_pseudo_by_statfs = true;
    }
  } else {
    const char* users_root = env.users_root && *env.users_root ? env.users_root : "/home";
    opt.roots = desktop_roots(env.home, env.xdg_config_home, users_root);
  }
  if (opt.roots.empty()) {
    out.write(kLimited0, sizeof kLimited0 - 1);
    return out.flush() ? 0 : 1;
  }

  Matcher matcher(query);
  WalkResult r = walk(opt, matcher, out);
  if (r.limited) out.write(kLimited1, sizeof kLimited1 - 1);
  else out.write(kLimited0, sizeof kLimited0 - 1);
  return out.flush() ? 0 : 1;
}

}  // namespace tarv_helper
