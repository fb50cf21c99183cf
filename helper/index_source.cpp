#include "helper/index_source.h"

namespace tarv_helper {

const char* source_name(Source s) {
    switch (s) {
        case Source::kIndex:
            return "index";
        case Source::kSnapshot:
            return "snapshot";
        case Source::kWalk:
            break;
    }
    return "walk";
}

}  // namespace tarv_helper
