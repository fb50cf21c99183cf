/*
 * Makes one write(2) call; write_all handles short counts and errors.
 */
#include <unistd.h>

#include "helper/output.h"

namespace tarv_helper {

long Output::write_some(const char* data, size_t n) { return long(::write(fd_, data, n)); }

}  // namespace tarv_helper
