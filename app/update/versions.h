// Version texts: the build stamp and the update server's answers (a plain
// text, the first line of a longer one, or a list of character codes) made
// into one clean line and into a comparable number.
#pragma once

#include "runtime/runtime.h"

namespace app {

Value* digits_only(Value* value);
Value* version_number(Value* value);
Value* first_non_empty_line(Value* value);
Value* decode_ascii_codes_text(Value* value);
Value* normalize_version_text(Value* value);

}  // namespace app
