// The "index-serve" subcommand: the index process. It keeps the live index
// of the system scope (index/live.h) and answers the index's channel
// (index/channel.h) until SIGTERM or SIGINT, or until the program that
// started it ends; then it saves the snapshot and exits 0. It exits 0 at
// once when another index process answers already or TARVVOVAD_INDEX=off,
// and 1 when there is no private place for the channel.
#pragma once

namespace tarv_helper {

int run_index_serve();

// How many threads share one query's scan of a large index and the last
// looks at the disk of its hits: TARVVOVAD_INDEX_CHECK_THREADS when it is a
// number (1 to 64, for measuring), else the default.
unsigned index_check_threads();

}  // namespace tarv_helper
