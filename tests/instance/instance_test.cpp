// One program per session (instance/instance.h) on a private session bus:
// a stand-in owner (owner.cpp) and the calls of later starts from this
// process. One bus per test process (the process keeps its connection);
// each test claims a name of its own.
#include "instance/instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A child whose standard output is read line by line.
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string buffer;

    static Child start(const std::vector<std::string>& argv) {
        Child c;
        int fds[2];
        if (pipe(fds) != 0) return c;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&c.pid, args[0], &actions, nullptr, args.data(), environ) != 0) c.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        c.out = fds[0];
        return c;
    }

    // The next line without its line break; "" after 10 s or at its end.
    std::string line() {
        for (;;) {
            const size_t end = buffer.find('\n');
            if (end != std::string::npos) {
                std::string l = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return l;
            }
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return "";
            char chunk[256];
            const ssize_t n = read(out, chunk, sizeof chunk);
            if (n <= 0) return "";
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // The exit status, or -1 when it did not end within about 10 s.
    int wait_exit() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

    void stop() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (out >= 0) close(out);
        out = -1;
    }
};

// The private session bus, for every test of this process.
class Bus : public testing::Environment {
public:
    void SetUp() override {
        char dir_template[] = "/tmp/tarv-instance-XXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir_ = dir_template;
        daemon_ = Child::start(
            {TARV_DBUS_DAEMON, "--session", "--nofork", "--print-address=1", "--address=unix:dir=" + dir_});
        const std::string address = daemon_.line();
        ASSERT_FALSE(address.empty()) << "dbus-daemon gave no address";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        setenv("DESKTOP_STARTUP_ID", "startup-7", 1);
    }
    void TearDown() override {
        daemon_.stop();
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

private:
    std::string dir_;
    Child daemon_;
};

const testing::Environment* const kBus = testing::AddGlobalTestEnvironment(new Bus);

class Instance : public testing::Test {
protected:
    void SetUp() override {
        app_id_ = std::string("org.example.TarvInstanceTest.") +
                  testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override { owner_.stop(); }
    // The stand-in owner, once it owns the name.
    void start_owner(bool ignore_quit = false) {
        std::vector<std::string> argv = {TARV_INSTANCE_OWNER, app_id_};
        if (ignore_quit) argv.push_back("--ignore-quit");
        owner_ = Child::start(argv);
        ASSERT_EQ(owner_.line(), "claimed");
    }

    std::string app_id_;
    Child owner_;
};

TEST_F(Instance, WithNobodyRunningNothingIsTakenOrEnded) {
    EXPECT_FALSE(tarv_instance::hand_over(app_id_, "toggle"));
    EXPECT_EQ(tarv_instance::Ending::none, tarv_instance::end(app_id_, 1000));
}

// A later start's request reaches the owner with the start's startup id,
// whether handed over by the command line or by a window program's claim.
TEST_F(Instance, TheOwnerGetsLaterStartsRequestsWithTheirStartupId) {
    start_owner();
    EXPECT_TRUE(tarv_instance::hand_over(app_id_, "toggle"));
    EXPECT_EQ(owner_.line(), "toggle startup-7");
    EXPECT_FALSE(tarv_instance::claim(app_id_, "show"));
    EXPECT_EQ(owner_.line(), "show startup-7");
}

TEST_F(Instance, EndAsksTheOwnerToQuitAndWaitsForItsName) {
    start_owner();
    EXPECT_EQ(tarv_instance::Ending::ended, tarv_instance::end(app_id_, 10000));
    EXPECT_EQ(owner_.line(), "quit startup-7");
    EXPECT_EQ(owner_.wait_exit(), 0);
    // The name went with it: a later start is the first again.
    EXPECT_FALSE(tarv_instance::hand_over(app_id_, "show"));
}

TEST_F(Instance, AnOwnerThatStaysIsStillRunningAfterTheWait) {
    start_owner(/*ignore_quit=*/true);
    EXPECT_EQ(tarv_instance::Ending::running, tarv_instance::end(app_id_, 300));
    EXPECT_EQ(owner_.line(), "quit startup-7");
}

// An id that is no bus name is never shared: every start is the first.
TEST_F(Instance, AnIdThatIsNoBusNameIsNotShared) {
    for (const char* id : {"", "no dots", "org..Empty", "1org.example.Digit"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(tarv_instance::claim(id, "show"));
        EXPECT_FALSE(tarv_instance::hand_over(id, "show"));
        EXPECT_EQ(tarv_instance::Ending::none, tarv_instance::end(id, 100));
    }
}

}  // namespace
