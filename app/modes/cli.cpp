#include "app/modes/cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_line/command_line.h"
#include "app/modes/help.h"
#include "app/modes/index_status.h"
#include "app/program/globals.h"
#include "app/search/search.h"
#include "app/search/search_command.h"
#include "app/search/search_task.h"
#include "app/support.h"
#include "runtime/handle.h"
#include "text/percent.h"

namespace app {

namespace {

using tarv::Ref;

// The page polls a pending search this often, and asks for pages this big.
constexpr int64_t kPollMs = 140;
constexpr int64_t kPageSize = 200;

int usage_error(const std::string& message) {
    std::fprintf(stderr, "tarvvovad: %s\n", message.c_str());
    std::fputs(cli_words("用法：tarvvovad --search 关键字 [--scope desktop|system] [--walk] [-0]（--help 查看说明）\n",
                         "usage: tarvvovad --search QUERY [--scope desktop|system] [--walk] [-0] (--help for more)\n"),
               stderr);
    return kExitUsage;
}

// The search's own failures (the same words the page shows) in the command
// line's language; a reason it does not know stays as it came.
std::string failure_words(const std::string& chinese) {
    static const struct {
        const char* chinese;
        const char* english;
    } kWords[] = {
        {"搜索失败，请稍后重试。", "the search failed; try again later."},
        {"搜索任务超时，请重试。", "the search timed out; try again."},
        {"无法启动搜索程序，请重试。", "the search program could not be started; try again."},
        {"搜索程序没有正常结束，请重试。", "the search program did not end normally; try again."},
        {"找不到搜索程序 tarvvovad-helper，请重新安装。",
         "the search program tarvvovad-helper is missing; install tarvvovad again."},
    };
    for (const auto& w : kWords)
        if (chinese == w.chinese) return cli_words(w.chinese, w.english);
    return chinese;
}

void print_version() {
    std::printf(cli_words("tarvvovad %s（构建编号 %s）\n", "tarvvovad %s (build %s)\n"), TARV_VERSION,
                TARV_BUILD_STAMP);
}

// Standard output as scripts read it: the first failed write (a closed
// pipe, a full disk) is remembered and ends the printing.
class ResultWriter {
public:
    bool write(const std::string& bytes) {
        if (error_ == 0 && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) note_error();
        return error_ == 0;
    }
    bool ok() const { return error_ == 0; }
    // Flushes; false (and the reason on standard error) when anything failed.
    // A reader that went away gets no word: nobody is listening.
    bool finish() {
        if (error_ == 0 && std::fflush(stdout) != 0) note_error();
        if (error_ == 0 || reader_gone_) return error_ == 0;
        std::fprintf(stderr,
                     cli_words("tarvvovad: 无法写出搜索结果：%s\n", "tarvvovad: cannot write the results: %s\n"),
                     std::strerror(error_));
        return false;
    }
    bool reader_gone() const { return reader_gone_; }

private:
    void note_error() {
        error_ = errno != 0 ? errno : EIO;
        reader_gone_ = reader_went_away(error_);
    }
    int error_ = 0;
    bool reader_gone_ = false;
};

// The JSON text of [query, scope, offset, 200, token], as the page sends it.
Value* request_json(Value* query, Value* scope, int64_t offset, int64_t token) {
    Ref args(list_new());
    Ref off(value_int(offset));
    Ref limit(value_int(kPageSize));
    Ref tok(value_int(token));
    Value* items[] = {query, scope, off, limit, tok};
    for (Value* item : items) Ref kept(list_append(args, item));
    return json_stringify(args);
}

}  // namespace

namespace {

// Where a system search's answer came from, as the summary's last sentence.
std::string source_words(bool system, const std::string& source, bool chinese) {
    if (!system || source.empty()) return "";
    if (source == "index") return chinese ? " 结果来自索引。" : " Answered from the index.";
    if (source == "snapshot") return chinese ? " 结果来自保存的索引。" : " Answered from the saved index.";
    return chinese ? " 结果来自逐个文件夹的查找。" : " Answered by walking the disk.";
}

}  // namespace

std::string search_summary(bool system, int64_t total, int64_t shown, bool limited, int64_t unreadable, int64_t cap,
                           bool chinese, const std::string& source) {
    if (!chinese) {
        const char* where = system ? "the system drive" : "the desktops";
        std::string out =
            total == 0 ? std::string("No matching file on ") + where + "."
                       : "Found " + std::to_string(total) + " on " + where + ", showing " + std::to_string(shown) + ".";
        if (total >= cap && total > 0) {
            out += " The results were capped for stability.";
        } else if (limited) {
            out += " The search ran out of time; results may be missing.";
        }
        if (unreadable > 0)
            out +=
                " " + std::to_string(unreadable) + (unreadable == 1 ? " folder" : " folders") + " could not be read.";
        return out + source_words(system, source, false);
    }
    std::string out;
    if (total == 0) {
        out = system ? "系统盘里没有指定文件。" : "桌面没有找到匹配文件。";
    } else {
        out = std::string(system ? "系统盘" : "桌面") + "共找到 " + std::to_string(total) + " 个，当前展示 " +
              std::to_string(shown) + " 个。";
    }
    if (total >= cap && total > 0) {
        out += " 为保证稳定性已限制最大结果数。";
    } else if (limited) {
        out += " 搜索时间已到，结果可能不完整。";
    }
    if (unreadable > 0) out += " " + std::to_string(unreadable) + " 个文件夹无法读取。";
    return out + source_words(system, source, true);
}

int cli_main(int argc, char** argv) {
    std::string query;
    std::string scope = "desktop";
    bool have_query = false;
    char separator = '\n';
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            print_help(stdout, WindowNote::none);
            return kExitOk;
        }
        if (arg == "--version" || arg == "-V") {
            print_version();
            return kExitOk;
        }
        if (arg == "--index-status" && argc == 2) return index_status_command();
        if (arg == "-0" || arg == "--print0") {
            separator = '\0';
            continue;
        }
        if (arg == "--walk") {
            set_search_walks_always(true);
            continue;
        }
        if (arg == "--search" || arg == "--scope") {
            if (i + 1 >= argc)
                return usage_error(cli_words("缺少 ", "missing the value of ") + arg + cli_words(" 的参数。", "."));
            std::string value = argv[++i];
            if (arg == "--search") {
                query = value;
                have_query = true;
            } else {
                scope = value;
            }
        } else if (arg.rfind("--search=", 0) == 0) {
            query = arg.substr(9);
            have_query = true;
        } else if (arg.rfind("--scope=", 0) == 0) {
            scope = arg.substr(8);
        } else {
            return usage_error(cli_words("未知参数：", "unknown argument: ") + arg);
        }
    }
    if (!have_query) return usage_error(cli_words("缺少 --search。", "--search is missing."));
    if (scope != "desktop" && scope != "system") {
        return usage_error(cli_words("--scope 只能是 desktop 或 system。", "--scope takes desktop or system."));
    }
    Ref query_value(value_string_n(query.data(), query.size()));
    {
        Ref trimmed(string_trim(query_value));
        if (is_empty_text(trimmed)) return usage_error(cli_words("搜索关键字不能为空。", "the query is empty."));
        Ref too_long(query_length_error(trimmed));
        if (value_is_string(too_long)) {
            const std::string english =
                "the query is too long (at most " + std::to_string(kMaxQueryChars) + " characters).";
            return usage_error(cli_words(text_of(too_long).c_str(), english.c_str()));
        }
    }
    report_broken_pipe_as_write_error();
    Ref scope_value(value_string(scope.c_str()));
    const bool system = scope == "system";

    // One search generation, as the page's first search.
    const int64_t token = 1;
    int64_t offset = 0;
    int64_t shown = 0;
    int64_t total = 0;
    bool limited = false;
    int64_t unreadable = 0;
    std::string source;
    ResultWriter out;
    for (;;) {
        Ref request(request_json(query_value, scope_value, offset, token));
        Ref reply_text(search_files_handler(request));
        Ref reply(json_parse(reply_text));
        Ref pending = dget(reply, "pending");
        if (value_truthy(pending)) {
            // Asked again as soon as the search has ended (or after the
            // page's interval, which also notices a search overdue).
            wait_for_search_task(kPollMs);
            continue;
        }
        Ref ok = dget(reply, "ok");
        if (!value_truthy(ok)) {
            Ref error = dget(reply, "error");
            std::string message = value_is_string(error) ? text_of(error) : "";
            if (message.empty()) message = "搜索失败，请稍后重试。";
            std::fprintf(stderr, "%s\n", failure_words(message).c_str());
            // Nobody waits for this search any more.
            cancel_current_search_task();
            return kExitSearchFailed;
        }
        Ref items = dget(reply, "items");
        Ref count_value(value_len(items));
        int64_t count = value_is_list(items) ? value_as_i64(count_value) : 0;
        for (int64_t i = 0; i < count; ++i) {
            Ref item(value_index_get_at(items, i));
            Ref encoded = dget(item, "pathEncoded");
            if (!value_is_string(encoded)) continue;
            std::string path = tarv_text::percent_decode_lenient(text_of(encoded));
            path.push_back(separator);
            if (!out.write(path)) break;
            ++shown;
        }
        Ref total_value = dget(reply, "total");
        total = value_as_i64(total_value);
        Ref limited_value = dget(reply, "limited");
        limited = value_truthy(limited_value);
        Ref unreadable_value = dget(reply, "unreadable");
        unreadable = value_is_int(unreadable_value) ? value_as_i64(unreadable_value) : 0;
        Ref source_value = dget(reply, "source");
        if (value_is_string(source_value)) source = text_of(source_value);
        Ref more = dget(reply, "hasMore");
        Ref next = dget(reply, "nextOffset");
        int64_t next_offset = value_as_i64(next);
        if (!value_truthy(more) || next_offset <= offset || !out.ok()) break;
        offset = next_offset;
    }
    if (!out.finish()) return out.reader_gone() ? kExitReaderGone : kExitSearchFailed;
    const std::string summary =
        search_summary(system, total, shown, limited, unreadable, value_as_i64(max_results), help_in_chinese(), source);
    std::fprintf(stderr, "%s\n", summary.c_str());
    return kExitOk;
}

}  // namespace app
