/*
 * Assembles the closing lines in a fixed array and sends output through one shared buffer to
 * write_some. The public writers take mu_ and the _locked helpers expect it held, since the mutex
 * is not recursive. Once finish has set finished_, later lines are dropped. A write error sets
 * failed_ for good, and buffered bytes are then discarded.
 */
#include "helper/output.h"

#include <cerrno>
#include <cstring>

#include "text/percent.h"

namespace tarv_helper {
namespace {

constexpr char kLimited0[] = "__TARV_LIMITED__=0\n";
constexpr char kLimited1[] = "__TARV_LIMITED__=1\n";
constexpr char kUnreadable[] = "__TARV_UNREADABLE__=";
constexpr char kSource[] = "__TARV_SOURCE__=";
// Caps the source word so that the longest closing text, 41 + 33 + 19 = 93 bytes, fits in buf.
constexpr size_t kMaxSourceWord = 16;

}  // namespace

Closing::Closing(uint64_t unreadable, bool limited, const char* source) {
    if (unreadable > 0) {
        std::memcpy(buf, kUnreadable, sizeof kUnreadable - 1);
        len = sizeof kUnreadable - 1;
        char digits[24];
        size_t n = 0;
        // Digits come out lowest first: 120 is stored as 0, 2, 1 and then copied backwards.
        for (uint64_t v = unreadable; v > 0; v /= 10) digits[n++] = char('0' + v % 10);
        while (n > 0) buf[len++] = digits[--n];
        buf[len++] = '\n';
    }
    if (source) {
        std::memcpy(buf + len, kSource, sizeof kSource - 1);
        len += sizeof kSource - 1;
        for (size_t i = 0; source[i] && i < kMaxSourceWord; ++i) buf[len++] = source[i];
        buf[len++] = '\n';
    }
    const char* marker = limited ? kLimited1 : kLimited0;
    std::memcpy(buf + len, marker, sizeof kLimited0 - 1);
    len += sizeof kLimited0 - 1;
}

void Output::write_all(const char* data, size_t n) {
    while (n > 0 && !failed_) {
        long w = write_some(data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            return;
        }
        // After a short write the loop goes on with the bytes left.
        data += w;
        n -= size_t(w);
    }
}

void Output::flush_locked() {
    if (used_ > 0) {
        write_all(buf_, used_);
        used_ = 0;
    }
}

bool Output::flush() {
    std::lock_guard<std::mutex> hold(mu_);
    flush_locked();
    return !failed_;
}

bool Output::finish(const char* line, size_t n) {
    std::lock_guard<std::mutex> hold(mu_);
    // Tested and set under one lock, so of two threads closing at once only one gets true.
    if (finished_) return false;
    write_locked(line, n);
    flush_locked();
    finished_ = true;
    return true;
}

void Output::write(const char* data, size_t n) {
    std::lock_guard<std::mutex> hold(mu_);
    if (!finished_) write_locked(data, n);
}

void Output::write_locked(const char* data, size_t n) {
    if (used_ + n > kCapacity) {
        flush_locked();
        if (n > kCapacity) {
            write_all(data, n);
            return;
        }
    }
    memcpy(buf_ + used_, data, n);
    used_ += n;
}

void Output::path_line(const char* path, size_t n) {
    std::lock_guard<std::mutex> hold(mu_);
    if (finished_) return;
    // Encoded piece by piece, so that each piece fits in the buffer.
    constexpr size_t kPiece = kCapacity / 4;
    while (n > 0) {
        size_t take = n < kPiece ? n : kPiece;
        // Reserves three bytes per input byte, the length of %XX: a full piece of 16384 needs at
        // most 49152, which an empty buffer holds.
        if (used_ + 3 * take > kCapacity) flush_locked();
        used_ += tarv_text::percent_encode(path, take, buf_ + used_);
        path += take;
        n -= take;
    }
    write_locked("\n", 1);
}

}  // namespace tarv_helper
