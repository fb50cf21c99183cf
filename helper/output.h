// Buffered standard output: lines collect in a 64 KiB buffer that goes out
// in one write when full and at the end. The closing lines are written
// once: by the search when it ends, or by its watchdog when the search is
// stuck; nothing is written after them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tarv_helper {

class Output {
public:
    explicit Output(int fd) : fd_(fd) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { flush(); }

    void write(const char* data, size_t n);
    // One output line: the percent-encoded path and a line break.
    void path_line(const char* path, size_t n);
    // Writes out what is buffered; false once any write has failed.
    bool flush();
    bool failed() const { return failed_; }
    // Writes the closing line and flushes, unless the output was closed
    // already; true when this call closed it.
    bool finish(const char* line, size_t n);

    static constexpr size_t kCapacity = 64 * 1024;

private:
    // Writes up to n bytes to fd_ once: how many, or -1 with errno set
    // (output_posix.cpp: write(2); output_win32.cpp: the C runtime's _write).
    long write_some(const char* data, size_t n);
    void write_all(const char* data, size_t n);
    void write_locked(const char* data, size_t n);
    void flush_locked();

    std::mutex mu_;
    bool finished_ = false;

    int fd_;
    size_t used_ = 0;
    bool failed_ = false;
    char buf_[kCapacity];
};

// The closing lines: the count of folders that could not be read, when there
// were any, then the source line ("__TARV_SOURCE__=" and source) when a
// source is given, then the limited marker; the first len bytes of buf.
// Allocates nothing: the watchdog writes them too.
struct Closing {
    char buf[128];
    size_t len = 0;
    Closing(uint64_t unreadable, bool limited, const char* source = nullptr);
};

}  // namespace tarv_helper
