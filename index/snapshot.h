// The snapshot's bytes, shared by the platforms' files (snapshot.cpp): the
// header (format, user, size, checksum) and the generation after it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "index/index.h"

namespace tarv_index {

// The whole file for g, of user (the platform's number for the user).
std::string snapshot_bytes(const Generation& g, uint32_t user);

// The generation in data when it is sound, of user and of scope; null
// otherwise (why: in *why, when given). Its arrays may be views of data,
// which storage keeps.
GenerationPtr snapshot_from_bytes(std::shared_ptr<const void> storage, std::string_view data, const Scope& scope,
                                  uint32_t user, std::string* why);

// Sets *why (when given) to text; false.
bool set_why(std::string* why, const char* text);

}  // namespace tarv_index
