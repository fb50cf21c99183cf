/*
 * Gives the application's globals their storage and supplies the functions that fill, read and
 * replace them. The Value pointers start null; init_globals then builds the configuration and the
 * idle state of the cache and task groups, and init_page_html adds the page text. Globals shared
 * between threads go through global_read, global_replace and global_store, which hold the group's
 * mutex just long enough to move a pointer. Two atomics let app_now_ms return a fixed time in
 * place of the runtime's clock.
 */
#include "app/program/globals.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "app/modes/help.h"
#include "app/update/site_url.h"
#include "runtime/handle.h"

#if TARV_HAVE_PAGE
#include "page/page_html.h"
#endif

#ifndef TARV_SITE_URL
#error "TARV_SITE_URL must be set by the build (base URL ending with /)"
#endif

namespace app {

Value* app_title = nullptr;
Value* window_width = nullptr;
Value* window_height = nullptr;
Value* page_size_max = nullptr;
Value* max_results = nullptr;
Value* cache_ttl_ms = nullptr;
Value* desktop_timeout_ms = nullptr;
Value* system_timeout_ms = nullptr;
Value* site_url = nullptr;
Value* site_page_url = nullptr;
Value* version_url = nullptr;
Value* download_url = nullptr;
Value* build_version = nullptr;
Value* fallback_version = nullptr;

std::mutex search_cache_lock;
Value* search_cache_key = nullptr;
Value* search_cache_time = nullptr;
PathStorePtr search_cache_paths = PathStore::empty();
Value* search_cache_limited = nullptr;
Value* search_cache_unreadable = nullptr;
Value* search_cache_source = nullptr;

std::mutex search_task_lock;
Value* search_task_key = nullptr;
Value* search_task_token = nullptr;
Value* search_task_status = nullptr;
PathStorePtr search_task_paths = PathStore::empty();
Value* search_task_limited = nullptr;
Value* search_task_unreadable = nullptr;
Value* search_task_source = nullptr;
Value* search_task_started_at = nullptr;
// init_globals does not set this: it starts as an empty shared_ptr, so code that ends an earlier
// capture must allow for there being none.
std::shared_ptr<ExecCancel> search_task_cancel;

std::mutex update_task_lock;
Value* update_task_token = nullptr;
Value* update_task_mode = nullptr;
Value* update_task_status = nullptr;
Value* update_task_result = nullptr;
Value* update_task_started_at = nullptr;

Value* window_visible = nullptr;
Value* page_html = nullptr;

Value* fn_update_task_worker = nullptr;
Value* fn_check_for_update = nullptr;
Value* fn_search_task_worker = nullptr;
Value* fn_search_files_handler = nullptr;
Value* fn_open_path = nullptr;
Value* fn_open_file = nullptr;
Value* fn_open_file_worker = nullptr;
Value* fn_open_status = nullptr;
Value* fn_index_status = nullptr;
Value* fn_run_selected_worker = nullptr;
Value* fn_run_selected = nullptr;
Value* fn_open_contact_worker = nullptr;
Value* fn_open_contact = nullptr;
Value* fn_open_update_download_worker = nullptr;
Value* fn_open_update_download = nullptr;
Value* fn_hide_to_tray = nullptr;
Value* fn_close_app = nullptr;
Value* fn_on_tray_click = nullptr;
Value* fn_on_instance_request = nullptr;
Value* fn_show_in_folder_path = nullptr;
Value* fn_show_in_folder = nullptr;
Value* fn_copy_path = nullptr;

namespace {

void at(int32_t line) { frame_set_line(kMainSource, line, nullptr); }

// Assigning a global releases what it held and keeps the new reference.
void assign(Value*& slot, Value* owned) {
    // The slot is switched before the release, so the global never points at a Value already given
    // up. No lock is taken, so globals with a group lock go through assign_locked instead.
    Value* old = slot;
    slot = owned;
    value_release(old);
}

void assign_locked(std::mutex& lock, Value*& slot, Value* owned) { global_replace(lock, slot, owned); }

Value* concat(Value* base, const char* tail) {
    tarv::Ref t(value_string(tail));
    return value_add(base, t);
}

// The numeric settings, each at its line of the program's listing.
struct IntSetting {
    Value** slot;
    int32_t line;
    int64_t value;
};
const IntSetting kIntSettings[] = {
    {&window_width, 4, 1200},        {&window_height, 5, 820},  {&page_size_max, 6, 200},
    {&max_results, 7, 12000},        {&cache_ttl_ms, 8, 20000}, {&desktop_timeout_ms, 9, 8000},
    {&system_timeout_ms, 10, 30000},
};

std::atomic<bool> g_clock_fixed{false};
std::atomic<int64_t> g_clock_ms{0};

}  // namespace

// site_url must be stored before site_page_url, version_url and download_url, which are derived
// from it. main calls this before a window or a command-line search starts.
void init_globals() {
    at(3);
    assign(app_title, value_string("tarvvovad"));
    for (const IntSetting& setting : kIntSettings) {
        at(setting.line);
        assign(*setting.slot, value_int(setting.value));
    }
    at(11);
    {
        // The build's server, unless TARVVOVAD_SITE_URL names another one.
        const std::string site = choose_site_url(std::getenv(kSiteUrlVariable), TARV_SITE_URL, help_in_chinese());
        assign(site_url, value_string_n(site.data(), site.size()));
    }
    at(12);
    // Both globals will point at one Value and assign takes over a reference, so a second one is
    // needed; without it, replacing either global could free the text under the other.
    value_retain(site_url);
    assign(site_page_url, site_url);
    at(13);
    // concat adds no separator, so the base must bring its own slash: "x/" gives "x/version.txt",
    // but "x" would give "xversion.txt".
    assign(version_url, concat(site_url, "version.txt"));
    at(14);
    assign(download_url, concat(site_url, "downloads/tarvvovad.exe"));
    at(15);
    assign(build_version, value_string(TARV_BUILD_STAMP));
    at(16);
    assign(fallback_version, value_string("0"));
    at(18);
    // Each call takes the lock on its own, so a group is not reset in one step; a reader running
    // between two calls could see old and new fields mixed.
    assign_locked(search_cache_lock, search_cache_key, value_string(""));
    at(19);
    assign_locked(search_cache_lock, search_cache_time, value_int(0));
    at(20);
    global_store(search_cache_lock, search_cache_paths, PathStore::empty());
    at(21);
    assign_locked(search_cache_lock, search_cache_limited, value_bool(false));
    assign_locked(search_cache_lock, search_cache_unreadable, value_int(0));
    assign_locked(search_cache_lock, search_cache_source, value_string("walk"));
    at(22);
    assign_locked(search_task_lock, search_task_key, value_string(""));
    at(23);
    assign_locked(search_task_lock, search_task_token, value_int(0));
    at(24);
    assign_locked(search_task_lock, search_task_status, value_string("idle"));
    at(26);
    global_store(search_task_lock, search_task_paths, PathStore::empty());
    at(27);
    assign_locked(search_task_lock, search_task_limited, value_bool(false));
    assign_locked(search_task_lock, search_task_unreadable, value_int(0));
    assign_locked(search_task_lock, search_task_source, value_string("walk"));
    at(28);
    assign_locked(search_task_lock, search_task_started_at, value_int(0));
    at(29);
    assign_locked(update_task_lock, update_task_token, value_int(0));
    at(30);
    assign_locked(update_task_lock, update_task_mode, value_string("manual"));
    at(31);
    assign_locked(update_task_lock, update_task_status, value_string("idle"));
    at(32);
    assign_locked(update_task_lock, update_task_result, value_string(""));
    at(33);
    assign_locked(update_task_lock, update_task_started_at, value_int(0));
    at(34);
    assign(window_visible, value_bool(true));
}

void init_page_html() {
    at(1150);
#if TARV_HAVE_PAGE
    // Stored with its start-up element still unfilled; page_for_window later builds a filled copy
    // and leaves this global unchanged.
    assign(page_html, value_string(page_html_text()));
#else
    // This build has no page library; the window wiring needs one.
    assign(page_html, value_string(""));
#endif
}

// slot is a reference so that the pointer is loaded after the lock is taken; passed by value, it
// could be stale before the retain. The return value is copied before hold unlocks.
Value* global_read(std::mutex& lock, Value* const& slot) {
    std::lock_guard<std::mutex> hold(lock);
    value_retain(slot);
    return slot;
}

void global_replace(std::mutex& lock, Value*& slot, Value* owned) {
    Value* old;
    {
        std::lock_guard<std::mutex> hold(lock);
        old = slot;
        slot = owned;
    }
    // A reader that fetched the old Value earlier has its own reference, and no new reader can
    // reach it through the slot.
    value_release(old);
}

PathStorePtr global_read(std::mutex& lock, const PathStorePtr& slot) {
    std::lock_guard<std::mutex> hold(lock);
    return slot;
}

void global_store(std::mutex& lock, PathStorePtr& slot, PathStorePtr store) {
    {
        std::lock_guard<std::mutex> hold(lock);
        slot.swap(store);
    }
    // store now holds the old paths: freed here, after the lock.
}

Value* app_now_ms() {
    if (g_clock_fixed.load(std::memory_order_acquire)) {
        return value_int(g_clock_ms.load(std::memory_order_acquire));
    }
    return time_now_ms();
}

void set_fixed_clock_ms(int64_t ms) {
    g_clock_ms.store(ms, std::memory_order_release);
    // The flag is stored last: a thread that sees it true through its acquire load also sees the
    // time written above. In the other order it could return an earlier time, such as the initial
    // 0.
    g_clock_fixed.store(true, std::memory_order_release);
}

void clear_fixed_clock() { g_clock_fixed.store(false, std::memory_order_release); }

}  // namespace app
