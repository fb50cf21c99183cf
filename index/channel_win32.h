// The index process's channel on Windows: a named pipe of the user's own,
// \\.\pipe\tarvvovad-index-<the user's SID> (channel_path()), that only
// this user may open and that no other machine reaches. The lines are the
// same as on Linux (channel.h); ask_status and ask_search take the pipe's
// name for a path. Each end checks the other's process runs as this user.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/channel.h"

namespace tarv_index {

// This process's user's SID as text ("S-1-5-21-..."); "" when unreadable.
std::string current_user_sid();
// Whether process pid runs as the user whose SID is the text sid.
bool process_runs_as(DWORD pid, const std::string& sid);
// Whether the process at the other end of a connected pipe runs as the
// user sid (client: the server end's process is asked about, and the other
// way round).
bool pipe_peer_runs_as(HANDLE pipe, bool peer_is_client, const std::string& sid);

// The server's end: the pipe's instances, one waiting for a client while
// the connected ones are answered.
class PipeServer {
public:
    enum class Listen {
        kListening,
        kBusy,    // another server holds this name
        kFailed,  // why says what stood in the way
    };
    PipeServer() = default;
    ~PipeServer();  // close()
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Makes the pipe's first instance; kBusy when another server holds the
    // name (its lock, or its first instance).
    Listen listen(const std::string& name, std::string* why = nullptr);

    struct Accepted {
        HANDLE pipe = nullptr;  // a connection of this user's own, or null
        bool woken = false;     // one of the wake handles was signalled
    };
    // Waits at most timeout_ms for the next client. Another user's
    // connection is closed unanswered. The connection's handle is for
    // read_request and answer, and is the caller's to close.
    Accepted accept_own(const std::vector<HANDLE>& wake, DWORD timeout_ms);
    // Stops listening: new clients find no server.
    void close();

    // As ChannelServer's, on a pipe's connection.
    static std::optional<Request> read_request(HANDLE pipe, int timeout_ms, std::string* error = nullptr);
    static bool answer(HANDLE pipe, std::string_view text);

    static constexpr size_t kMaxRequestBytes = ChannelServer::kMaxRequestBytes;

private:
    // Makes the instance the next client connects to: 0, or the error.
    DWORD next_instance(bool first, std::string* why);

    std::wstring name_;
    std::string sid_;
    PSECURITY_DESCRIPTOR sd_ = nullptr;
    HANDLE waiting_ = nullptr;  // the instance a client connects to next
    HANDLE event_ = nullptr;    // its connection's completion
    HANDLE lock_ = nullptr;     // held while listening: one server per name
    OVERLAPPED connect_{};
    bool connecting_ = false;  // a ConnectNamedPipe on waiting_ is under way
};

}  // namespace tarv_index
