// The system scope's answer from the index on Windows: the index process
// through its named pipe, else the snapshot caught up in this process.
#include <windows.h>

#include <chrono>
#include <string_view>
#include <utility>

#include "helper/index_serve.h"
#include "helper/index_source.h"
#include "index/channel.h"
#include "index/index.h"
#include "text/query_bytes.h"
#include "text/utf16_win32.h"

namespace tarv_helper {
namespace {

// The index process answers in tens of milliseconds; one that has not
// begun its answer by then is taken for none.
constexpr int kFirstByteMs = 2000;

// Saves g at path once the answer is out. One save at a time: a lock
// file beside the snapshot, opened without sharing, leaves out a save
// while another is under way.
void save_after_answer(const tarv_index::GenerationPtr& g, const std::string& path) {
    const HANDLE lock = CreateFileW(utf8_to_wide(path + ".save-lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (lock == INVALID_HANDLE_VALUE) return;
    g->save(path);
    CloseHandle(lock);
}

}  // namespace

IndexAnswer answer_from_index(const tarv_scope::ScopePlan&, const std::string& query, uint64_t max_results,
                              uint64_t budget_ms, Output& out, std::atomic<Source>& source) {
    if (tarv_index::index_turned_off() || budget_ms == 0) return {};
    const int64_t deadline = now_ms() + int64_t(budget_ms < 3600000 ? budget_ms : 3600000);
    source = Source::kIndex;
    if (const std::string channel = tarv_index::channel_path(); !channel.empty()) {
        const std::optional<tarv_index::SearchReply> reply =
            tarv_index::ask_search(channel, query, max_results, int(deadline - now_ms()), kFirstByteMs);
        if (reply && !reply->ready) return {};  // it is still loading or building: walk
        if (reply) return pass_on(reply->text, out);
    }
    if (now_ms() >= deadline) return {};
    source = Source::kSnapshot;
    const std::string path = tarv_index::snapshot_path();
    if (path.empty()) return {};
    // The index's spelling of the plan (its roots with backslashes).
    const tarv_index::Scope scope = tarv_index::system_scope();
    const tarv_index::GenerationPtr saved = tarv_index::Generation::load(path, scope);
    if (!saved) return {};
    const unsigned threads = index_check_threads();
    // A catch-up reads only the folders whose time changed; when none did,
    // it reads none and there is nothing to save.
    const tarv_index::GenerationPtr now = tarv_index::Generation::catch_up(*saved, scope);
    const tarv_index::Answer found = now->query(query, max_results, threads);
    for (const std::string& p : found.paths) out.path_line(p.data(), p.size());
    IndexAnswer a;
    a.source = Source::kSnapshot;
    a.limited = found.limited;
    a.unreadable = found.unreadable;
    if (now->folders_read() > 0) a.after_output = [now, path] { save_after_answer(now, path); };
    return a;
}

}  // namespace tarv_helper
