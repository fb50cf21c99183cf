// The console relay: UTF-8 written into its pipe, in whatever pieces,
// reaches the console as the UTF-16 of the whole text, in order, and its
// end waits for all of it but not for a program that still holds the pipe.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/program/console_text_win32.h"

namespace {

// What the console was given.
struct Console {
    std::wstring text;
    app::ConsoleRelay::Sink sink() {
        return [this](const wchar_t* units, size_t count) { text.append(units, count); };
    }
};

void write_all(HANDLE h, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written, nullptr));
        at += written;
    }
}

// finish() on a thread of its own, so that a relay that never ends fails
// the test instead of hanging it (60 s: a bound for a hang only).
bool finishes(app::ConsoleRelay& relay) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([&relay, done] {
        relay.finish();
        done->store(true);
    }).detach();
    for (int i = 0; i < 6000 && !done->load(); ++i) Sleep(10);
    return done->load();
}

TEST(ConsoleRelay, PiecesCutInsideCharactersReachTheConsoleWhole) {
    // 报告 🎉, a malformed byte, and a line end as the C library writes it.
    const std::string text = "report \xE6\x8A\xA5\xE5\x91\x8A \xF0\x9F\x8E\x89 \xFF!\r\n";
    const std::wstring want = L"report \u62A5\u544A \U0001F389 \uFFFD!\r\n";
    for (size_t piece : {1, 2, 3, 5}) {
        SCOPED_TRACE(piece);
        Console console;
        app::ConsoleRelay relay(console.sink());
        ASSERT_TRUE(relay.ok());
        for (size_t at = 0; at < text.size(); at += piece) write_all(relay.writer(), text.substr(at, piece));
        ASSERT_TRUE(finishes(relay));
        EXPECT_EQ(console.text, want);
    }
}

TEST(ConsoleRelay, ACharacterLeftUnfinishedEndsAsReplacement) {
    Console console;
    app::ConsoleRelay relay(console.sink());
    ASSERT_TRUE(relay.ok());
    write_all(relay.writer(), "cut \xE5\x91");
    ASSERT_TRUE(finishes(relay));
    EXPECT_EQ(console.text, L"cut \uFFFD");
}

// More than the pipe holds: the writes wait for the thread, and every line
// arrives in order.
TEST(ConsoleRelay, MoreThanThePipeHoldsArrivesInOrder) {
    Console console;
    app::ConsoleRelay relay(console.sink());
    ASSERT_TRUE(relay.ok());
    std::string text;
    std::wstring want;
    for (int i = 0; i < 20000; ++i) {
        text += "\xE6\x96\x87\xE4\xBB\xB6 " + std::to_string(i) + "\r\n";  // 文件
        want += L"\u6587\u4EF6 " + std::to_wstring(i) + L"\r\n";
    }
    write_all(relay.writer(), text);
    ASSERT_TRUE(finishes(relay));
    EXPECT_EQ(console.text.size(), want.size());
    EXPECT_TRUE(console.text == want);
}

// A program started with our streams that runs on (one that a command
// opened) holds a copy of the write end: the end does not wait for it, and
// what was written before the end has arrived.
TEST(ConsoleRelay, ACopyHeldElsewhereDoesNotKeepTheEndWaiting) {
    Console console;
    app::ConsoleRelay relay(console.sink());
    ASSERT_TRUE(relay.ok());
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), relay.writer(), GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    write_all(relay.writer(), "before ");
    write_all(copy, "\xE4\xB8\xAD");  // 中, written through the copy
    EXPECT_TRUE(finishes(relay));
    EXPECT_EQ(console.text, L"before \u4E2D");
    CloseHandle(copy);
}

}  // namespace
