// Text for a console as UTF-16. The program's texts are UTF-8, written
// through the C library; a console shows written bytes in its output code
// page, so Chinese under 437 or 1252 would come out as noise. While the
// console text is on, the standard streams that are a console write into a
// pipe, and a thread hands what arrives to the console with WriteConsoleW,
// in the order it was written. Streams redirected to a file or a pipe stay
// as they are and carry the UTF-8 bytes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <thread>

#include "text/utf8_stream.h"

namespace app {

// A pipe whose UTF-8 a thread of its own hands on as UTF-16 units.
class ConsoleRelay {
public:
    using Sink = std::function<void(const wchar_t* units, size_t count)>;
    explicit ConsoleRelay(Sink sink);
    ~ConsoleRelay();
    ConsoleRelay(const ConsoleRelay&) = delete;
    ConsoleRelay& operator=(const ConsoleRelay&) = delete;

    // Whether the pipe and the thread are there.
    bool ok() const { return writer_ != nullptr; }
    // The pipe's write end, owned by the relay and not inherited (a copy
    // may be); null after finish().
    HANDLE writer() const { return writer_; }
    // Closes the write end and hands on everything written before the call,
    // a character left unfinished as U+FFFD; then the thread ends. A copy of
    // the write end that another program still holds does not keep this
    // waiting: what is written after the call is lost.
    void finish();

private:
    void run();
    void hand_on(const std::u16string& units);

    Sink sink_;
    HANDLE reader_ = nullptr;
    HANDLE writer_ = nullptr;
    HANDLE stop_ = nullptr;
    tarv_text::Utf8Stream decoder_;
    std::thread thread_;
};

// Points each standard stream that is a console (output, error or both) at
// one relay to that console; nothing when neither is. Call before anything
// is written; the programs started afterwards with our standard handles
// write through the relay too.
void console_text_begin();
// Flushes the C library's streams, points them at the console again and
// ends the relay once all that was written has reached the console. Runs at
// exit too; a second call does nothing.
void console_text_end();

}  // namespace app
