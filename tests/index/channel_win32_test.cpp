// The index's channel on Windows: a named pipe server and its clients in
// one process. Each test's pipe has a name of its own. Another user cannot
// be made under Wine: the user check is tested given another user's SID.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "index/channel_win32.h"
#include "text/utf16_win32.h"

using tarv_index::LiveState;
using tarv_index::LiveStatus;
using tarv_index::PipeServer;

namespace {

using Clock = std::chrono::steady_clock;

// Not this process's user: a domain user's SID.
const char kOtherUser[] = "S-1-5-21-1111111111-2222222222-3333333333-1001";

std::string fresh_name() {
    static LONG serial = 0;
    return "\\\\.\\pipe\\tarv-channel-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(InterlockedIncrement(&serial));
}

// A server on its own thread answering each connection with reply(request
// or error text).
class TestServer {
public:
    explicit TestServer(std::function<std::string(const std::optional<tarv_index::Request>&, const std::string&)> reply)
        : name_(fresh_name()), reply_(std::move(reply)) {
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        EXPECT_EQ(server_.listen(name_), PipeServer::Listen::kListening);
        thread_ = std::thread([this] {
            for (;;) {
                const PipeServer::Accepted a = server_.accept_own({stop_}, 10000);
                if (a.woken) return;
                if (!a.pipe) continue;
                std::string error;
                const std::optional<tarv_index::Request> r = PipeServer::read_request(a.pipe, 2000, &error);
                const std::string text = reply_(r, error);
                if (!text.empty()) PipeServer::answer(a.pipe, text);
                FlushFileBuffers(a.pipe);
                CloseHandle(a.pipe);
            }
        });
    }
    ~TestServer() {
        SetEvent(stop_);
        thread_.join();
        CloseHandle(stop_);
    }
    const std::string& name() const { return name_; }
    PipeServer& server() { return server_; }

private:
    std::string name_;
    std::function<std::string(const std::optional<tarv_index::Request>&, const std::string&)> reply_;
    PipeServer server_;
    HANDLE stop_ = nullptr;
    std::thread thread_;
};

// Sends raw bytes and reads the reply to its end.
std::string raw_exchange(const std::string& name, const std::string& bytes) {
    HANDLE h =
        CreateFileW(utf8_to_wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<no connection>";
    DWORD n = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    std::string out;
    char buf[4096];
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    CloseHandle(h);
    return out;
}

}  // namespace

TEST(ChannelWindows, StatusLinesGoThroughThePipe) {
    LiveStatus ready;
    ready.state = LiveState::kReady;
    ready.files = 12345;
    ready.folders = 67;
    ready.updated_unix = 1700000000;
    LiveStatus building;
    building.state = LiveState::kBuilding;
    building.files_so_far = 99;
    LiveStatus unavailable;
    unavailable.state = LiveState::kUnavailable;
    unavailable.why = "no such drive";
    for (const LiveStatus& want : {ready, building, LiveStatus{}, unavailable}) {
        const std::string line = tarv_index::status_line(want);
        SCOPED_TRACE(line);
        TestServer s([&](const std::optional<tarv_index::Request>& r, const std::string&) {
            return r && r->kind == tarv_index::Request::kStatus ? line + "\n" : std::string("error\n");
        });
        const std::optional<LiveStatus> got = tarv_index::ask_status(s.name(), 5000);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(tarv_index::status_line(*got), line);
    }
}

TEST(ChannelWindows, SearchAnswersAndNotReady) {
    const std::string query = "q \xE4\xB8\xAD";
    // Large enough to take several writes and the pipe's buffer many times.
    std::string answer;
    for (int i = 0; i < 20000; ++i) answer += "C%3A%5Cfolder%5Cq-" + std::to_string(i) + ".txt\n";
    answer += "__TARV_UNREADABLE__=2\n__TARV_LIMITED__=1\n";
    TestServer s([&](const std::optional<tarv_index::Request>& r, const std::string&) {
        if (!r || r->kind != tarv_index::Request::kSearch) return std::string("error\n");
        if (r->max_results == 0) return std::string(tarv_index::not_ready_line());
        return r->query == query && r->max_results == 20000 ? answer : std::string("error wrong request\n");
    });
    const std::optional<tarv_index::SearchReply> got = tarv_index::ask_search(s.name(), query, 20000, 10000);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->ready);
    EXPECT_EQ(got->text, answer);
    const std::optional<tarv_index::SearchReply> not_ready = tarv_index::ask_search(s.name(), query, 0, 10000);
    ASSERT_TRUE(not_ready.has_value());
    EXPECT_FALSE(not_ready->ready);
}

// What a server reads from a client that sends no request, as the index
// process answers them.
TEST(ChannelWindows, ARequestThatIsNoneGetsItsError) {
    TestServer s([](const std::optional<tarv_index::Request>& r, const std::string& error) {
        return r ? std::string("a request\n") : "error " + error + "\n";
    });
    EXPECT_EQ(raw_exchange(s.name(), "garbage\n"), "error not a request\n");
    EXPECT_EQ(raw_exchange(s.name(), std::string(PipeServer::kMaxRequestBytes + 10, '1')), "error request too long\n");
    EXPECT_EQ(raw_exchange(s.name(), "status\n"), "a request\n");
}

// One server per name; the name is free again once it closes.
TEST(ChannelWindows, ASecondServerIsBusy) {
    const std::string name = fresh_name();
    PipeServer first;
    ASSERT_EQ(first.listen(name), PipeServer::Listen::kListening);
    PipeServer second;
    std::string why;
    EXPECT_EQ(second.listen(name, &why), PipeServer::Listen::kBusy);
    EXPECT_EQ(why, "another server runs");
    first.close();
    EXPECT_EQ(second.listen(name), PipeServer::Listen::kListening);
}

// A server that never answers, or none at all: nothing, within the deadline.
TEST(ChannelWindows, AHungServerIsTakenForNone) {
    TestServer silent([](const std::optional<tarv_index::Request>&, const std::string&) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return std::string();
    });
    auto t0 = Clock::now();
    EXPECT_FALSE(tarv_index::ask_status(silent.name(), 300).has_value());
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2000));

    // Listening, nobody accepting: the connection is made, no reply comes.
    const std::string name = fresh_name();
    PipeServer idle;
    ASSERT_EQ(idle.listen(name), PipeServer::Listen::kListening);
    t0 = Clock::now();
    EXPECT_FALSE(tarv_index::ask_search(name, "q", 10, 300, 300).has_value());
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2000));

    EXPECT_FALSE(tarv_index::ask_status(fresh_name(), 300).has_value());
}

// The user check both ends make: this process's user passes, another
// user's SID does not, nor a SID that is no SID.
TEST(ChannelWindows, OnlyThisUsersPeerPasses) {
    const std::string me = tarv_index::current_user_sid();
    ASSERT_EQ(me.rfind("S-1-", 0), 0u) << me;
    EXPECT_TRUE(tarv_index::process_runs_as(GetCurrentProcessId(), me));
    EXPECT_FALSE(tarv_index::process_runs_as(GetCurrentProcessId(), kOtherUser));
    EXPECT_FALSE(tarv_index::process_runs_as(GetCurrentProcessId(), "not a sid"));

    const std::string name = fresh_name();
    PipeServer server;
    ASSERT_EQ(server.listen(name), PipeServer::Listen::kListening);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HANDLE> accepted{nullptr};
    std::thread t([&] {
        for (int i = 0; i < 50 && !accepted; ++i) accepted = server.accept_own({stop}, 200).pipe;
    });
    const HANDLE client =
        CreateFileW(utf8_to_wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    t.join();
    ASSERT_NE(accepted.load(), nullptr);
    EXPECT_TRUE(tarv_index::pipe_peer_runs_as(accepted, true, me));
    EXPECT_FALSE(tarv_index::pipe_peer_runs_as(accepted, true, kOtherUser));
    EXPECT_TRUE(tarv_index::pipe_peer_runs_as(client, false, me));
    EXPECT_FALSE(tarv_index::pipe_peer_runs_as(client, false, kOtherUser));
    CloseHandle(client);
    CloseHandle(accepted);
    CloseHandle(stop);
}

// The pipe's name: this user's SID in it, and a test's own tag after it.
TEST(ChannelWindows, ThePipeIsNamedAfterTheUser) {
    const std::string me = tarv_index::current_user_sid();
    _wputenv(L"TARVVOVAD_INDEX_CHANNEL=");
    EXPECT_EQ(tarv_index::channel_path(), "\\\\.\\pipe\\tarvvovad-index-" + me);
    _wputenv(L"TARVVOVAD_INDEX_CHANNEL=t1");
    EXPECT_EQ(tarv_index::channel_path(), "\\\\.\\pipe\\tarvvovad-index-" + me + "-t1");
    _wputenv(L"TARVVOVAD_INDEX_CHANNEL=a\\b");
    std::string why;
    EXPECT_EQ(tarv_index::channel_path(&why), "");
    EXPECT_FALSE(why.empty());
    _wputenv(L"TARVVOVAD_INDEX_CHANNEL=");
}
