// The arguments on Linux: bytes as the caller passed them.
#include "app/program/arguments.h"

namespace app {

void utf8_arguments(int*, char***) {}

}  // namespace app
