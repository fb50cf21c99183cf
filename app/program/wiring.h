// Every application function that becomes a function value, and the names
// the page calls them by: one table. init_function_values makes the values;
// the window binds each page name to its value (main.cpp).
#pragma once

#include <cstdint>
#include <span>

#include "runtime/runtime.h"

namespace app {

struct AppFunction {
    Value** slot;           // the global that holds its function value
    Thunk code;             // the function
    int32_t line;           // the line of its definition in the listing; 0: not listed
    const char* page_name;  // the name the page calls it by; null: the page does not
    int32_t bind_line;      // the line of that binding in the listing
};

// The table, in the order of the listing.
std::span<const AppFunction> app_functions();

// One function value per entry, into its global (main's start-up).
void init_function_values();

}  // namespace app
