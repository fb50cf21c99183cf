#include "app/wiring.h"

#include "app/globals.h"
#include "app/opening.h"
#include "app/result_actions.h"
#include "app/search_task.h"
#include "app/update_check.h"
#include "app/window_actions.h"

namespace app {

namespace {

// The card menu's names are not in the program's listing: their bindings
// record the line of the last listed binding; neither are the answer to a
// later start and the card menu's worker (they record no line).
const AppFunction kAppFunctions[] = {
    {&fn_update_task_worker, update_task_worker_thunk, 638, nullptr, 0},
    {&fn_check_for_update, check_for_update_thunk, 654, "checkForUpdate", 3827},
    {&fn_search_task_worker, search_task_worker_thunk, 736, nullptr, 0},
    {&fn_search_files_handler, search_files_handler_thunk, 789, "searchFiles", 3820},
    {&fn_open_path, open_path_thunk, 934, nullptr, 0},
    {&fn_open_file, open_file_thunk, 962, "openFile", 3821},
    {&fn_run_selected_worker, run_selected_worker_thunk, 979, nullptr, 0},
    {&fn_run_selected, run_selected_thunk, 986, "runSelected", 3822},
    {&fn_open_contact_worker, open_contact_worker_thunk, 1033, nullptr, 0},
    {&fn_open_contact, open_contact_thunk, 1037, "openContact", 3823},
    {&fn_open_update_download_worker, open_update_download_worker_thunk, 1042, nullptr, 0},
    {&fn_open_update_download, open_update_download_thunk, 1057, "openUpdateDownload", 3824},
    {&fn_hide_to_tray, hide_to_tray_thunk, 1084, "hideToTray", 3825},
    {&fn_close_app, close_app_thunk, 1091, "closeApp", 3826},
    {&fn_on_tray_click, on_tray_click_thunk, 1129, nullptr, 0},
    {&fn_on_instance_request, on_instance_request_thunk, 0, nullptr, 0},
    {&fn_show_in_folder_path, show_in_folder_path_thunk, 0, nullptr, 0},
    {&fn_show_in_folder, show_in_folder_thunk, 0, "showInFolder", 3827},
    {&fn_copy_path, copy_path_thunk, 0, "copyPath", 3827},
};

}  // namespace

std::span<const AppFunction> app_functions() { return kAppFunctions; }

void init_function_values() {
    for (const AppFunction& f : kAppFunctions) {
        if (f.line != 0) frame_set_line(kMainSource, f.line, nullptr);
        Value* old = *f.slot;
        *f.slot = value_function(f.code);
        value_release(old);
    }
}

}  // namespace app
