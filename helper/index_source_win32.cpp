// Windows keeps no index for the helper to ask yet: the walk answers.
#include "helper/index_source.h"

namespace tarv_helper {

IndexAnswer answer_from_index(const tarv_scope::ScopePlan&, const std::string&, uint64_t, uint64_t, Output&,
                              std::atomic<Source>&) {
    return {};
}

}  // namespace tarv_helper
