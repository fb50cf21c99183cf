/*
 * Fills the globals that hold the application's functions as function values, from one table that
 * pairs each global with its code and, where the page calls it, a page name. init_function_values
 * walks the table and stores a value in every slot, while app_functions hands out the same table
 * for binding the names. The values must exist before anything binds or spawns through those
 * globals.
 */
#include "app/program/wiring.h"

#include "app/page_calls/open_jobs.h"
#include "app/page_calls/opening.h"
#include "app/page_calls/result_actions.h"
#include "app/page_calls/window_actions.h"
#include "app/program/globals.h"
#include "app/search/index_service.h"
#include "app/search/search_task.h"
#include "app/support.h"
#include "app/update/update_check.h"

namespace app {

namespace {

// The card menu's names, openStatus and indexStatus are not in the program's listing: their bindings
// record the line of the last listed binding; neither are the answer to a
// later start and the card menu's worker (they record no line).
const AppFunction kAppFunctions[] = {
    {&fn_update_task_worker, thunk<update_task_worker>, 638, nullptr, 0},
    {&fn_check_for_update, thunk<check_for_update>, 654, "checkForUpdate", 3827},
    {&fn_search_task_worker, thunk<search_task_worker>, 736, nullptr, 0},
    {&fn_search_files_handler, thunk<search_files_handler>, 789, "searchFiles", 3820},
    {&fn_open_path, thunk<open_path>, 934, nullptr, 0},
    {&fn_open_file, thunk<open_file>, 962, "openFile", 3821},
    {&fn_run_selected_worker, thunk<run_selected_worker>, 979, nullptr, 0},
    {&fn_run_selected, thunk<run_selected>, 986, "runSelected", 3822},
    {&fn_open_contact_worker, thunk<open_contact_worker>, 1033, nullptr, 0},
    {&fn_open_contact, thunk<open_contact>, 1037, "openContact", 3823},
    {&fn_open_update_download_worker, thunk<open_update_download_worker>, 1042, nullptr, 0},
    {&fn_open_update_download, thunk<open_update_download>, 1057, "openUpdateDownload", 3824},
    {&fn_hide_to_tray, thunk<hide_to_tray>, 1084, "hideToTray", 3825},
    {&fn_close_app, thunk<close_app>, 1091, "closeApp", 3826},
    {&fn_on_tray_click, thunk<on_tray_click>, 1129, nullptr, 0},
    {&fn_on_instance_request, thunk<on_instance_request>, 0, nullptr, 0},
    {&fn_show_in_folder_path, thunk<show_in_folder_path>, 0, nullptr, 0},
    {&fn_show_in_folder, thunk<show_in_folder>, 0, "showInFolder", 3827},
    {&fn_copy_path, thunk<copy_path>, 0, "copyPath", 3827},
    {&fn_open_file_worker, thunk<open_file_worker>, 0, nullptr, 0},
    {&fn_open_status, thunk<open_status>, 0, "openStatus", 3827},
    {&fn_index_status, thunk<index_status>, 0, "indexStatus", 3827},
};

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const AppFunction> app_functions() { return kAppFunctions; }

void init_function_values() {
    for (const AppFunction& f : kAppFunctions) {
        if (f.line != 0) frame_set_line(kMainSource, f.line, nullptr);
        // The old value is released only after the slot holds the new one, so the global never
        // points at a value already given up.
        Value* old = *f.slot;
        *f.slot = value_function(f.code);
        value_release(old);
    }
}

}  // namespace app
