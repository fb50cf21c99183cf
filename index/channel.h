// The index process's channel: a Unix socket of the user's own through
// which the command line and the search helper ask the running index for
// its state or for a search's answer.
//
// Contract:
// - The socket lives in a folder of the user's own, mode 0700; the server
//   answers only a peer of its own user, and a client only talks to a
//   server of its own user. Another user's connection is closed unanswered.
// - One request per connection, one text line each:
//     "status\n"  ->  the status line (status_line) and "\n"
//     "search BYTES MAX_RESULTS\n"  ->  the search helper's output (one
//         percent-encoded path per line, "__TARV_UNREADABLE__=N" when N > 0,
//         "__TARV_LIMITED__=0|1") when ready, else "__TARV_NOT_READY__\n"
//   BYTES is the query's bytes as decimals joined by commas. Anything else
//   is answered with one "error ..." line.
// - Every step of a client has a short deadline: a server that hangs is
//   taken for no server at all, and nothing waits on it for long.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "index/index.h"
#include "index/live.h"

namespace tarv_index {

// Where the socket lives: $XDG_RUNTIME_DIR/tarvvovad/index.sock, the folder
// made with mode 0700 when missing. "" when there is no XDG_RUNTIME_DIR,
// or the folder is not a folder of this user's own that only they may
// enter (why: in *why, when given).
std::string channel_path(std::string* why = nullptr);

// The line that tells a state, without its line break:
// "ready FILES FOLDERS UNIX_TIME", "building FILES_SO_FAR", "loading" or
// "unavailable WHY".
std::string status_line(const LiveStatus& s);
// The state a status line tells; nothing when it is not one.
std::optional<LiveStatus> parse_status_line(std::string_view line);
// The line when no server runs: "ready FILES FOLDERS T" from the snapshot
// at path (T: when it was written) when it is sound and of scope, else
// "none".
std::string snapshot_status_line(const std::string& path, const Scope& scope);

// One request as the server reads it.
struct Request {
    enum Kind { kStatus, kSearch } kind = kStatus;
    std::string query;  // search: its bytes
    uint64_t max_results = 0;
};
// The request a line holds (without its line break); nothing when the
// line is not one.
std::optional<Request> parse_request(std::string_view line);
// The line of a request, with its line break.
std::string request_line(const Request& r);

// The answer to a search while no generation is ready.
const char* not_ready_line();

// TARVVOVAD_INDEX=off in this process's environment: no index, no
// snapshot read or written, the live walk as the only source.
bool index_turned_off();

// The server's end: a listening socket at one path, taken over from a
// server that died (a stale socket file) and removed when closed.
class ChannelServer {
public:
    enum class Listen {
        kListening,
        kBusy,    // another server holds this path
        kFailed,  // why says what stood in the way
    };
    ChannelServer() = default;
    ~ChannelServer();  // close()
    ChannelServer(const ChannelServer&) = delete;
    ChannelServer& operator=(const ChannelServer&) = delete;

    // Listens at path (mode 0600). A lock beside the socket (path + ".lock")
    // is held for as long as the server listens, so that of two servers
    // started at once exactly one listens; the other gets kBusy. A path that
    // is a link, or anything but a socket, is refused; a socket left by a
    // server that is gone is replaced.
    Listen listen(const std::string& path, std::string* why = nullptr);
    // The listening socket, for poll(); -1 before listen().
    int fd() const { return listen_fd_; }
    // The next connection from this user, once the listening socket is
    // readable: its descriptor (close-on-exec, with send and receive time
    // limits), or -1 when none waits. Another user's connection is closed
    // unanswered.
    int accept_own();
    // Stops listening and removes the socket file.
    void close();

    // Reads one request line from a connection: at most kMaxRequestBytes,
    // waiting at most timeout_ms in all. Nothing when the peer sent no
    // whole request in time; *error then says why when the peer deserves
    // an "error" line (too long a line, no line break before the end, a
    // line that is no request), and is empty when it only went quiet.
    static std::optional<Request> read_request(int fd, int timeout_ms, std::string* error = nullptr);
    // Writes text to a connection, within a few seconds; false when the
    // peer did not take it.
    static bool answer(int fd, std::string_view text);

    static constexpr size_t kMaxRequestBytes = 64 * 1024;

private:
    int listen_fd_ = -1;
    int lock_fd_ = -1;
    std::string path_;
    uint64_t dev_ = 0, ino_ = 0;  // the socket file this server made
};

// The client's end. Each call connects, asks once and gives up at its
// deadline: nothing means no server answered (none runs, it hangs, or it
// is not ours).
std::optional<LiveStatus> ask_status(const std::string& path, int timeout_ms = 500);

struct SearchReply {
    bool ready = false;
    // ready: the whole answer as the server wrote it, ending with the
    // limited marker's line.
    std::string text;
};
// timeout_ms bounds the whole exchange; the answer's first byte must come
// within first_byte_ms (a query of the whole index takes tens of ms).
std::optional<SearchReply> ask_search(const std::string& path, std::string_view query, uint64_t max_results,
                                      int timeout_ms, int first_byte_ms = 2000);

}  // namespace tarv_index
