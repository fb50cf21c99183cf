// The application's globals: configuration, the search cache, the search
// task, the update task, the window flag, the page text and the function
// values. main creates them in table order at start-up; afterwards the
// configuration globals and function values are read-only.
//
// The search cache, search task and update task globals are shared between
// the UI thread and the scheduler's worker threads. Each group has its own
// lock; every read of such a global retains its Value under the lock
// (global_read) and every replacement swaps it under the lock
// (global_replace), so a Value is never released while another thread still
// reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "app/search/path_store.h"
#include "runtime/runtime.h"

namespace app {

// Source-file constant of the program's top level (main's statements).
inline constexpr const char* kMainSource = "app/main.cpp";

// Configuration (written by main only).
extern Value* app_title;
extern Value* window_width;
extern Value* window_height;
extern Value* page_size_max;
extern Value* max_results;
extern Value* cache_ttl_ms;
extern Value* desktop_timeout_ms;
extern Value* system_timeout_ms;
extern Value* site_url;
extern Value* site_page_url;
extern Value* version_url;
extern Value* download_url;
extern Value* build_version;
extern Value* fallback_version;

// Search cache: one entry, guarded by search_cache_lock.
extern std::mutex search_cache_lock;
extern Value* search_cache_key;
extern Value* search_cache_time;
// The cached paths: a compact store (path_store.h), shared with the task
// that searched them.
extern PathStorePtr search_cache_paths;
extern Value* search_cache_limited;
extern Value* search_cache_unreadable;  // int: folders the cached search could not read
extern Value* search_cache_source;      // text: where the cached answer came from ("index", "snapshot", "walk")

// Search task, guarded by search_task_lock.
extern std::mutex search_task_lock;
extern Value* search_task_key;
extern Value* search_task_token;
extern Value* search_task_status;
extern PathStorePtr search_task_paths;
extern Value* search_task_limited;
extern Value* search_task_unreadable;  // int: folders the task's search could not read
extern Value* search_task_source;      // text: where the task's answer came from
extern Value* search_task_started_at;
// The child-process capture of the current task; start_search_task ends it
// when a newer task supersedes this one. Not a Value: it never reaches
// application code outside the task functions.
extern std::shared_ptr<ExecCancel> search_task_cancel;

// Update task, guarded by update_task_lock.
extern std::mutex update_task_lock;
extern Value* update_task_token;
extern Value* update_task_mode;
extern Value* update_task_status;
extern Value* update_task_result;
extern Value* update_task_started_at;

// UI thread only.
extern Value* window_visible;
extern Value* page_html;

// Function values of the application functions that callers read (made
// from the table in wiring.cpp).
extern Value* fn_update_task_worker;
extern Value* fn_check_for_update;
extern Value* fn_search_task_worker;
extern Value* fn_search_files_handler;
extern Value* fn_open_path;
extern Value* fn_open_file;
extern Value* fn_open_file_worker;
extern Value* fn_open_status;
extern Value* fn_index_status;
extern Value* fn_run_selected_worker;
extern Value* fn_run_selected;
extern Value* fn_open_contact_worker;
extern Value* fn_open_contact;
extern Value* fn_open_update_download_worker;
extern Value* fn_open_update_download;
extern Value* fn_hide_to_tray;
extern Value* fn_close_app;
extern Value* fn_on_tray_click;
extern Value* fn_on_instance_request;
extern Value* fn_show_in_folder_path;
extern Value* fn_show_in_folder;
extern Value* fn_copy_path;

// main's start-up statements (each records main's own line first).
void init_globals();    // the globals, lines 3 to 34
void init_page_html();  // page_html, line 1150

// A global's Value, retained under its group's lock. The caller owns it.
Value* global_read(std::mutex& lock, Value* const& slot);
// Replaces a global under its group's lock, taking over `owned`; the old
// Value is released after the lock is let go.
void global_replace(std::mutex& lock, Value*& slot, Value* owned);
// The same for a store of paths.
PathStorePtr global_read(std::mutex& lock, const PathStorePtr& slot);
void global_store(std::mutex& lock, PathStorePtr& slot, PathStorePtr store);

// The clock of the search handlers, the cache and the update check:
// time_now_ms(), unless a test fixed it with set_fixed_clock_ms.
Value* app_now_ms();
void set_fixed_clock_ms(int64_t ms);
void clear_fixed_clock();

}  // namespace app
