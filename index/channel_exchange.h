// One request to the index process and its whole reply, for the client's
// calls of channel.h (channel.cpp): the platform's end of the channel
// (channel_posix.cpp: the Unix socket; channel_win32.cpp: the named pipe).
#pragma once

#include <optional>
#include <string>

#include "index/channel.h"

namespace tarv_index {

// Connects to the server at path (checking that it runs as this user),
// sends the request and reads until the server closes: nothing when it
// did not answer within timeout_ms in all, or its first byte within
// first_byte_ms.
std::optional<std::string> exchange(const std::string& path, const Request& request, int timeout_ms, int first_byte_ms);

}  // namespace tarv_index
