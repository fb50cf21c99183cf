#include "app/page_calls/path_arguments.h"

namespace app {

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace app
