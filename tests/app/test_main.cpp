// Test entry for the application tests: the runtime is started and the
// globals and function values created once, as main does.
#include <gtest/gtest.h>

#include "app/program/globals.h"
#include "app/program/wiring.h"
#include "runtime/runtime.h"
#include "scheduler/scheduler.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    runtime_init(argc, argv);
    app::init_globals();
    app::init_function_values();
    app::init_page_html();
    int status = RUN_ALL_TESTS();
    scheduler_shutdown();
    return status;
}
