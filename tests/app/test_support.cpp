#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "app/program/globals.h"
#include "app/search/search_command.h"
#include "app/search/search_task.h"

namespace apptest {

namespace {

// Copies the UTF-8 bytes one by one, because u8string gives char8_t in C++20 and path::string
// would use the platform's narrow encoding on Windows.
std::string utf8_path(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

std::string text_of(Value* v) {
    // The buffer belongs to the caller and is freed once copied; a null pointer becomes an empty
    // text.
    char* s = value_to_cstr(v);
    std::string out = s ? s : "";
    std::free(s);
    return out;
}

Ref member(Value* d, const char* key) {
    Ref k = str(key);
    return Ref(value_index_get(d, k));
}

bool has_member(Value* d, const char* key) {
    Ref k = str(key);
    // dict_has answers with a Value, not a C++ bool, so the answer needs an owner as well as a
    // truth test.
    Ref r(dict_has(d, k));
    return value_truthy(r);
}

int64_t int_member(Value* d, const char* key) {
    Ref v = member(d, key);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in void
    // functions. The read below therefore still runs after a failed check.
    EXPECT_TRUE(value_is_int(v)) << key << " is not an int";
    return value_as_i64(v);
}

bool bool_member(Value* d, const char* key) {
    Ref v = member(d, key);
    // Truthiness alone would not tell a bool from a value of another type, so the type's name is
    // compared first.
    Ref type(value_type_name(v));
    EXPECT_EQ(text_of(type), "bool") << key << " is not a bool";
    return value_truthy(v);
}

std::string text_member(Value* d, const char* key) {
    Ref v = member(d, key);
    EXPECT_TRUE(value_is_string(v)) << key << " is not a string";
    return text_of(v);
}

Ref text_list(const std::vector<std::string>& items) {
    Ref list(list_new());
    for (const std::string& s : items) {
        Ref item = str(s);
        // list_append returns a Value too; this Ref releases it at the end of each turn.
        Ref kept(list_append(list, item));
    }
    return list;
}

std::vector<std::string> texts_of(Value* list) {
    std::vector<std::string> out;
    Ref n(value_len(list));
    for (int64_t i = 0; i < value_as_i64(n); ++i) {
        Ref item(value_index_get_at(list, i));
        out.push_back(text_of(item));
    }
    return out;
}

TempDir::TempDir(const std::string& hint) {
    // Shared by all TempDirs of the process, so two folders made within one clock tick still get
    // different names; the stamp keeps separate runs apart.
    static std::atomic<int> serial{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int i = 0; i < 1000; ++i) {
        const std::filesystem::path p =
            base / ("tarv-app-" + hint + "-" + std::to_string(stamp) + "-" + std::to_string(serial.fetch_add(1)));
        std::error_code ec;
        // True only when this call made the folder, so the destructor never deletes one that was
        // there before. If the name is taken or the call fails, the next serial number is tried,
        // up to 1000 times.
        if (std::filesystem::create_directory(p, ec)) {
            path_ = p.string();
            return;
        }
    }
    std::abort();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing; a folder that cannot be removed is
    // left behind without failing the test.
    std::filesystem::remove_all(path_, ec);
}

namespace {

// The members of a JSON reply as "name=json" lines, names in the order of
// `names`, plus a note when it holds other members too.
std::string members(const std::string& reply, const std::vector<std::string>& names) {
    // Both sides of a comparison pass through parsing and value_to_json, so differences in spacing
    // or member order disappear.
    Ref parsed(json_parse(Ref(value_string(reply.c_str()))));
    std::string out;
    for (const std::string& name : names) {
        Ref v = member(parsed, name.c_str());
        char* json = value_to_json(v);
        out += name + "=" + json + "\n";
        std::free(json);
    }
    Ref n(value_len(parsed));
    // An absent member reads as null, just like a member that holds null; the count tells them
    // apart. With three names and a reply of two or four members the note is added, and the texts
    // differ.
    if (value_as_i64(n) != static_cast<int64_t>(names.size())) out += "(and other members)\n";
    return out;
}

}  // namespace

std::string call(Value* (*fn)(Value*), const std::string& arg) {
    Ref a = str(arg);
    Ref r(fn(a));
    return text_of(r);
}

std::string call_text(Value* (*fn)(Value*), const std::string& arg) {
    Ref a = str(arg);
    Ref r(fn(a));
    EXPECT_TRUE(value_is_string(r));
    return text_of(r);
}

void expect_reply(const std::string& actual, const std::string& expected) {
    std::vector<std::string> names;
    // Finds the names by pattern, at any depth: {"ok":true,"token":1} gives ok and token. The
    // expected text must therefore be a flat object, as a nested name would be looked up at the
    // top level.
    const std::regex name_re("\"(\\w+)\":");
    for (std::sregex_iterator it(expected.begin(), expected.end(), name_re), end; it != end; ++it) {
        names.push_back((*it)[1]);
    }
    EXPECT_EQ(members(actual, names), members(expected, names)) << actual;
}

int64_t expect_queued_job(const std::string& actual, const std::string& expected) {
    static const std::regex job_re("(,\\s*)?\"job\":\\s*([0-9]+)");
    std::smatch m;
    if (!std::regex_search(actual, m, job_re)) {
        ADD_FAILURE() << "no job in " << actual;
        return 0;
    }
    const int64_t job = std::atoll(m[2].str().c_str());
    EXPECT_GT(job, 0) << actual;
    expect_reply(std::regex_replace(actual, job_re, "", std::regex_constants::format_first_only), expected);
    return job;
}

void write_file(const std::string& path, const std::string& contents) {
    // Paths are UTF-8 on both platforms. Binary mode keeps line ends as given, so byte counts and
    // scripts stay exact.
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string read_file(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::stringstream ss;
    // A missing file gives an empty text and no error; the run counter and the pid readers rely on
    // that.
    ss << in.rdbuf();
    return ss.str();
}

void remove_file(const std::string& path) {
    std::error_code ec;
    // Removing a file that is not there is no error, so release can be called without a hold
    // before it.
    std::filesystem::remove(std::filesystem::u8path(path), ec);
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::u8path(path), ec);
}

FakeHelper::FakeHelper() : root_("helper") {
    dir_ = tricky_folder(root_.path());
    program_ = install_stand_in(dir_, StandIn::search_helper);
    app::set_helper_program_path_for_tests(program_.c_str());
}

void FakeHelper::set_output(const std::string& output) { write_file(dir_ + "/output", output); }

void FakeHelper::set_ending(const std::string& ending) { write_file(dir_ + "/end", ending); }

int FakeHelper::runs() const {
    std::string s = read_file(dir_ + "/count");
    return s.empty() ? 0 : std::atoi(s.c_str());
}

std::vector<std::string> FakeHelper::last_args() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(dir_ + "/args"));
    // An argument that itself holds a newline comes back as several entries.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

int FakeHelper::wait_slow_pid() const {
    // Waits for the number itself: a read can come up empty while the file
    // is being put in place (seen under Wine on a loaded machine).
    const std::string path = dir_ + "/slow.pid";
    int pid = 0;
    eventually([&] { return file_exists(path) && (pid = std::atoi(read_file(path).c_str())) > 0; });
    return pid;
}

// Without this, the next wait_slow_pid would return the earlier run's number at once instead of
// waiting for a new one.
void FakeHelper::forget_slow_pid() const { remove_file(dir_ + "/slow.pid"); }

// The 10 ms match the step that eventually adds to its waited time; change both together.
void sleep_a_little() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

void reset_search_state() {
    using namespace app;
    // The globals are replaced one after another, not in a single step, so no search may be
    // running during the reset.
    global_replace(search_cache_lock, search_cache_key, value_string(""));
    global_replace(search_cache_lock, search_cache_time, value_int(0));
    global_store(search_cache_lock, search_cache_paths, PathStore::empty());
    global_replace(search_cache_lock, search_cache_limited, value_bool(false));
    global_replace(search_cache_lock, search_cache_unreadable, value_int(0));
    Ref empty = str("");
    Ref paths(list_new());
    set_search_task_state_for_tests({empty, 0, "idle", paths, false, 0});
}

// ---------------------------------------------------------------------------
// The opener's and the fetcher's stand-ins
// ---------------------------------------------------------------------------

FakeDesktopHelper::FakeDesktopHelper() : root_("desktop-helper") {
    dir_ = tricky_folder(root_.path());
    const std::string program = install_stand_in(dir_, StandIn::opener);
    app::set_desktop_helper_program_path_for_tests(program.c_str());
}

FakeDesktopHelper::~FakeDesktopHelper() {
    // The order matters: held runs end only once "hold" is gone, and the folder must outlast them.
    // root_ removes it after this body, so the wait comes first.
    release();
    eventually([&] { return started() == finished().size(); });
    app::set_desktop_helper_program_path_for_tests(nullptr);
}

void FakeDesktopHelper::hold() { write_file(dir_ + "/hold", ""); }

void FakeDesktopHelper::release() { remove_file(dir_ + "/hold"); }

void FakeDesktopHelper::set_ending(const std::string& ending) { write_file(dir_ + "/end", ending); }

void FakeDesktopHelper::say(const std::string& output) { write_file(dir_ + "/say", output); }

size_t FakeDesktopHelper::started() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::u8path(dir_))) {
        // A prefix test. A finished run keeps its prefix (run.a1B2c3 becomes run.a1B2c3.done), so
        // it still counts as started.
        if (e.path().filename().string().rfind("run.", 0) == 0) ++n;
    }
    return n;
}

std::vector<OpenerRun> FakeDesktopHelper::finished() const {
    std::vector<OpenerRun> runs;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::u8path(dir_))) {
        const std::string name = e.path().filename().string();
        // Logs get the .done ending after their last line is written, so only complete ones are
        // read. The length test comes first because size() - 5 would wrap around for a shorter
        // name.
        if (name.size() < 5 || name.substr(name.size() - 5) != ".done") continue;
        OpenerRun r;
        std::istringstream in(read_file(utf8_path(e.path())));
        // The offsets 6 and 4 skip the words "start " and "end ". For example, "start
        // 1900000000123456789" gives 1900000000123 ms.
        for (std::string line; std::getline(in, line);) {
            // Nanoseconds.
            if (line.rfind("start ", 0) == 0) r.start_ms = std::atoll(line.c_str() + 6) / 1000000;
            if (line.rfind("end ", 0) == 0) r.end_ms = std::atoll(line.c_str() + 4) / 1000000;
            if (line.rfind("arg ", 0) == 0) r.args.push_back(line.substr(4));
        }
        runs.push_back(r);
    }
    // Directory order is unspecified. Runs that started within the same millisecond have no fixed
    // order between them.
    std::sort(runs.begin(), runs.end(), [](const OpenerRun& a, const OpenerRun& b) { return a.start_ms < b.start_ms; });
    return runs;
}

std::vector<OpenerRun> FakeDesktopHelper::wait_for(size_t n) const {
    eventually([&] { return finished().size() >= n; });
    // Reads the folder again, so the result can hold more than n runs, or fewer when the wait ran
    // out; the caller checks the size.
    return finished();
}

bool FakeDesktopHelper::pwned() const { return file_exists(dir_ + "/PWNED") || file_exists("PWNED"); }

FakeFetcher::FakeFetcher() : root_("fetcher") {
    dir_ = tricky_folder(root_.path());
    const std::string program = install_stand_in(dir_, StandIn::fetcher);
    app::set_desktop_helper_program_path_for_tests(program.c_str());
}

FakeFetcher::~FakeFetcher() {
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::u8path(dir_))) {
        // Takes away the plain "hold" as well as each "hold.STAMP"; one left over would keep its
        // run waiting and the count below from matching.
        if (e.path().filename().string().rfind("hold", 0) == 0) std::filesystem::remove(e.path());
    }
    eventually([&] { return runs(false).size() == runs(true).size(); });
    app::set_desktop_helper_program_path_for_tests(nullptr);
}

void FakeFetcher::set(const char* file, const std::string& contents) { write_file(dir_ + "/" + file, contents); }

void FakeFetcher::hold(const std::string& stamp) {
    // With no stamp the file "hold" stops every run; with 1900000000000 the file
    // "hold.1900000000000" stops only runs whose address carries that time.
    write_file(dir_ + "/hold" + (stamp.empty() ? "" : "." + stamp), "");
}

void FakeFetcher::release(const std::string& stamp) {
    remove_file(dir_ + "/hold" + (stamp.empty() ? "" : "." + stamp));
}

std::vector<std::vector<std::string>> FakeFetcher::runs(bool finished_only) const {
    std::vector<std::vector<std::string>> out;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::u8path(dir_))) {
        const std::string name = e.path().filename().string();
        if (name.rfind("run.", 0) != 0) continue;
        const bool done = name.size() > 5 && name.substr(name.size() - 5) == ".done";
        if (finished_only && !done) continue;
        std::vector<std::string> args;
        const std::string log = read_file(utf8_path(e.path()));
        // Splits at newlines and keeps empty arguments: "fetch\n\n12\n" gives "fetch", "" and
        // "12", with no extra entry for the last newline.
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            args.push_back(log.substr(at, end - at));
            at = end + 1;
        }
        out.push_back(args);
    }
    // Sorted by the arguments as text, which does not depend on directory order but says nothing
    // about which run came first.
    std::sort(out.begin(), out.end());
    return out;
}

bool FakeFetcher::started_with_stamp(int64_t stamp) const {
    for (const auto& args : runs(false)) {
        // A log exists for a moment before its arguments are written, so shorter lists are passed
        // over and the caller polls again. The match is by substring, which suits stamps of equal
        // length.
        if (args.size() > 1 && args[1].find("?t=" + std::to_string(stamp)) != std::string::npos) return true;
    }
    return false;
}

bool FakeFetcher::pwned() const { return file_exists(dir_ + "/PWNED") || file_exists("PWNED"); }

}  // namespace apptest
