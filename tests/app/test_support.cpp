#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "app/globals.h"
#include "app/search_command.h"
#include "app/search_task.h"

namespace apptest {

std::string text_of(Value* v) {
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
    Ref r(dict_has(d, k));
    return value_truthy(r);
}

int64_t int_member(Value* d, const char* key) {
    Ref v = member(d, key);
    EXPECT_TRUE(value_is_int(v)) << key << " is not an int";
    return value_as_i64(v);
}

bool bool_member(Value* d, const char* key) {
    Ref v = member(d, key);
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
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarv-app-" + hint + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    char* made = mkdtemp(buf.data());
    if (!made) std::abort();
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {

// The members of a JSON reply as "name=json" lines, names in the order of
// `names`, plus a note when it holds other members too.
std::string members(const std::string& reply, const std::vector<std::string>& names) {
    Ref parsed(json_parse(Ref(value_string(reply.c_str()))));
    std::string out;
    for (const std::string& name : names) {
        Ref v = member(parsed, name.c_str());
        char* json = value_to_json(v);
        out += name + "=" + json + "\n";
        std::free(json);
    }
    Ref n(value_len(parsed));
    if (value_as_i64(n) != static_cast<int64_t>(names.size())) out += "(and other members)\n";
    return out;
}

}  // namespace

std::string call(Value* (*fn)(Value*), const std::string& arg) {
    Ref a = str(arg);
    Ref r(fn(a));
    return text_of(r);
}

void expect_reply(const std::string& actual, const std::string& expected) {
    std::vector<std::string> names;
    const std::regex name_re("\"(\\w+)\":");
    for (std::sregex_iterator it(expected.begin(), expected.end(), name_re), end; it != end; ++it) {
        names.push_back((*it)[1]);
    }
    EXPECT_EQ(members(actual, names), members(expected, names)) << actual;
}

void write_file(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

FakeHelper::FakeHelper() : root_("helper") {
    dir_ = root_.path() + "/it's a $(touch PWNED) dir";
    std::filesystem::create_directories(dir_);
    const std::string script = dir_ + "/tarvvovad-helper";
    write_file(script,
               "#!/bin/sh\n"
               "dir=$(dirname \"$0\")\n"
               "n=$(cat \"$dir/count\" 2>/dev/null || echo 0)\n"
               "echo $((n + 1)) > \"$dir/count\"\n"
               "printf '%s\\n' \"$@\" > \"$dir/args\"\n"
               "if [ \"$3\" = \"115,108,111,119\" ]; then\n"
               "  echo $$ > \"$dir/slow.pid.tmp\"\n"
               "  mv \"$dir/slow.pid.tmp\" \"$dir/slow.pid\"\n"
               "  exec sleep 1000\n"
               "fi\n"
               "cat \"$dir/output\" 2>/dev/null\n"
               "end=$(cat \"$dir/end\" 2>/dev/null)\n"
               "if [ \"$end\" = kill ]; then kill -KILL $$; fi\n"
               "exit ${end:-0}\n");
    ::chmod(script.c_str(), 0755);
    app::set_helper_program_path_for_tests(script.c_str());
}

FakeHelper::~FakeHelper() {
    app::set_helper_program_path_for_tests(nullptr);
    // A test that failed may leave a sleeping run behind; end it so that
    // the runtime's shutdown does not wait for it.
    const int pid = std::atoi(read_file(dir_ + "/slow.pid").c_str());
    if (pid > 0 && read_file("/proc/" + std::to_string(pid) + "/cmdline") == std::string("sleep\0"
                                                                                         "1000\0",
                                                                                         11)) {
        ::kill(pid, SIGKILL);
    }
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
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

int FakeHelper::wait_slow_pid() const {
    const std::string path = dir_ + "/slow.pid";
    if (!eventually([&] { return file_exists(path); })) return 0;
    return std::atoi(read_file(path).c_str());
}

void FakeHelper::forget_slow_pid() const { std::remove((dir_ + "/slow.pid").c_str()); }

bool process_gone(int pid) {
    if (::kill(pid, 0) != 0) return true;
    // Still in the table: running, or a zombie waiting to be reaped.
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

void sleep_a_little() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

void reset_search_state() {
    using namespace app;
    global_replace(search_cache_lock, search_cache_key, value_string(""));
    global_replace(search_cache_lock, search_cache_time, value_int(0));
    global_replace(search_cache_lock, search_cache_paths, list_new());
    global_replace(search_cache_lock, search_cache_limited, value_bool(false));
    Ref empty = str("");
    Ref paths(list_new());
    set_search_task_state_for_tests({empty, 0, "idle", paths, false, 0});
}

}  // namespace apptest
