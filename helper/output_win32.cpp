#include <io.h>

#include <climits>

#include "helper/output.h"

namespace tarv_helper {

// The C runtime's descriptor (the program sets standard output to binary).
long Output::write_some(const char* data, size_t n) {
    return _write(fd_, data, static_cast<unsigned>(n < INT_MAX ? n : INT_MAX));
}

}  // namespace tarv_helper
