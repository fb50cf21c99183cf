#include "app/program/console_text_win32.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace app {

namespace {

constexpr DWORD kReadBytes = 16 * 1024;
// Units per WriteConsoleW: older consoles refuse one large write.
constexpr size_t kConsoleUnits = 8 * 1024;

HANDLE make_event() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

}  // namespace

// A named pipe rather than CreatePipe's: its read end can wait for the stop
// as well as for data, where an anonymous pipe's read would wait for every
// writer to close, a program that runs on with a copy included.
ConsoleRelay::ConsoleRelay(Sink sink) : sink_(std::move(sink)) {
    static std::atomic<unsigned> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\tarvvovad-console-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial.fetch_add(1));
    reader_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                               kReadBytes, 0, nullptr);
    if (reader_ == INVALID_HANDLE_VALUE) {
        reader_ = nullptr;
        return;
    }
    HANDLE writer =
        CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    stop_ = make_event();
    if (writer == INVALID_HANDLE_VALUE || !stop_) {
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        return;
    }
    writer_ = writer;
    thread_ = std::thread([this] { run(); });
}

ConsoleRelay::~ConsoleRelay() {
    finish();
    if (reader_) CloseHandle(reader_);
    if (stop_) CloseHandle(stop_);
}

void ConsoleRelay::finish() {
    if (writer_) {
        CloseHandle(writer_);
        writer_ = nullptr;
    }
    if (thread_.joinable()) {
        SetEvent(stop_);
        thread_.join();
    }
}

void ConsoleRelay::hand_on(const std::u16string& units) {
    if (units.empty() || !sink_) return;
    sink_(reinterpret_cast<const wchar_t*>(units.data()), units.size());
}

// Reads until every writer has closed the pipe or the stop is set; after
// the stop only what the pipe holds already: a read that would wait is
// cancelled. A synchronous write returns once its bytes are in the pipe, so
// whatever was written before finish() is there to be read.
void ConsoleRelay::run() {
    OVERLAPPED ov{};
    ov.hEvent = make_event();
    if (!ov.hEvent) return;
    std::string bytes(kReadBytes, '\0');
    bool stopping = false;
    for (;;) {
        DWORD got = 0;
        BOOL done = ReadFile(reader_, bytes.data(), kReadBytes, nullptr, &ov);
        if (!done && GetLastError() == ERROR_IO_PENDING) {
            if (!stopping) {
                const HANDLE waits[2] = {ov.hEvent, stop_};
                stopping = WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
            }
            if (stopping) CancelIoEx(reader_, &ov);
            done = GetOverlappedResult(reader_, &ov, &got, TRUE);
        } else if (done) {
            GetOverlappedResult(reader_, &ov, &got, FALSE);
        }
        if (done) {
            hand_on(decoder_.feed(std::string_view(bytes.data(), got)));
            continue;
        }
        // Cancelled after the stop with nothing to read: what was written
        // before it has all been read. Any other failure (every writer
        // closed: ERROR_BROKEN_PIPE) ends the reading too.
        if (GetLastError() == ERROR_OPERATION_ABORTED && !stopping) continue;
        break;
    }
    hand_on(decoder_.finish());
    CloseHandle(ov.hEvent);
}

// ---- the standard streams

namespace {

// A standard stream of the C library: its descriptor (not always 1 or 2: a
// window program opens its console streams later) and the system's handle.
struct Stream {
    std::FILE* file;
    DWORD which;
    int fd = -1;  // -1: not pointed at the relay
};

ConsoleRelay* g_relay = nullptr;
HANDLE g_console = nullptr;  // our own copy: the C library closes the streams' handles
Stream g_streams[2] = {{stdout, STD_OUTPUT_HANDLE}, {stderr, STD_ERROR_HANDLE}};

// The console behind a stream, or null.
HANDLE console_of(std::FILE* file) {
    const int fd = _fileno(file);
    if (fd < 0) return nullptr;
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return nullptr;
    return h;
}

HANDLE copy_of(HANDLE h, bool inherited) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, inherited, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

// The stream's descriptor and the system's standard handle onto a copy of
// h, in text mode as before (LF written as CR LF).
void point_stream(const Stream& stream, HANDLE h) {
    HANDLE copy = copy_of(h, true);
    if (!copy) return;
    const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_TEXT | _O_WRONLY);
    if (opened < 0) {
        CloseHandle(copy);
        return;
    }
    _dup2(opened, stream.fd);
    _close(opened);
    // Inherited by the programs we start with our standard handles.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(stream.fd));
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetStdHandle(stream.which, handle);
}

void write_console(const wchar_t* units, size_t count) {
    while (count > 0) {
        const DWORD part = static_cast<DWORD>(count < kConsoleUnits ? count : kConsoleUnits);
        DWORD written = 0;
        // A console that went away takes nothing more; the program's status
        // does not depend on it.
        if (!WriteConsoleW(g_console, units, part, &written, nullptr) || written == 0) return;
        units += written;
        count -= written;
    }
}

}  // namespace

void console_text_begin() {
    if (g_relay) return;
    HANDLE console = nullptr;
    for (Stream& stream : g_streams) {
        stream.fd = -1;
        if (HANDLE h = console_of(stream.file)) {
            stream.fd = _fileno(stream.file);
            if (!console) console = h;
        }
    }
    if (!console) return;
    g_console = copy_of(console, false);
    if (!g_console) return;
    auto* relay = new ConsoleRelay(write_console);
    if (!relay->ok()) {
        delete relay;
        CloseHandle(g_console);
        g_console = nullptr;
        return;
    }
    g_relay = relay;
    // One pipe for both streams keeps their order: results before the
    // summary that follows them.
    for (Stream& stream : g_streams) {
        std::fflush(stream.file);
        if (stream.fd >= 0) point_stream(stream, relay->writer());
    }
    std::atexit(console_text_end);
}

void console_text_end() {
    if (!g_relay) return;
    // Late writes (none are expected) go to the console as bytes again
    // rather than into a pipe nobody reads.
    for (Stream& stream : g_streams) {
        std::fflush(stream.file);
        if (stream.fd >= 0) point_stream(stream, g_console);
    }
    g_relay->finish();
    delete g_relay;
    g_relay = nullptr;
    CloseHandle(g_console);
    g_console = nullptr;
}

}  // namespace app
