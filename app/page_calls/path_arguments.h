// The paths the page names in its calls. openFile, showInFolder and copyPath
// take one text, runSelected one list of texts, and every path must be
// absolute once its percent-encoding is undone (as the openers undo it): a
// result's path always is, while a relative one would be looked up from the
// program's working folder. Anything else (a number, an object, a nested
// list, a text where the list belongs, a relative path) refuses the whole
// call with a reason for the page, before anything runs.
#pragma once

#include <string_view>

#include "runtime/handle.h"
#include "runtime/runtime.h"

namespace app {

// Whether a decoded path is absolute on this platform: on Linux a leading
// "/"; on Windows a drive letter with ":" and "\" or "/", or a UNC path
// (two slashes of either kind and a name).
bool is_absolute_path(std::string_view path);

// One path argument as read from the JSON text of the page's arguments:
// the first argument's text, trimmed ("" when there is none, which the
// handlers answer with {"ok":false}), or why the call is refused (error is
// then a string Value for the page, otherwise null).
struct PathArgument {
    tarv::Ref text;
    tarv::Ref error;
};
PathArgument read_path_argument(Value* args_json);

// The path list of runSelected: the non-blank entries of the first
// argument, trimmed, in order (empty when the first argument is missing or
// null), or why the call is refused.
struct PathListArgument {
    tarv::Ref paths;
    tarv::Ref error;
};
PathListArgument read_path_list_argument(Value* args_json);

// A handler that hands one path argument to a worker (openFile,
// showInFolder): the JSON text of the reply. A refused argument is
// answered {"ok":false,"error":REASON}, a blank one {"ok":false}; else the
// worker (a function value) is spawned with the text and the reply is
// {"ok":true,"queued":true} at once.
Value* queue_path_job(Value* args_json, Value* worker);

}  // namespace app
