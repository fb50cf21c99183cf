# Cross-building the Windows program on Debian with mingw-w64 (the posix
# flavour: std::thread and std::mutex need it), tested under Wine:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${TARV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${TARV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is linked statically: a program that needs the compiler's
# DLLs does not start unless they are on its search path, and under Wine it
# fails without a word.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs of the build (the tests, and the tests' discovery) run under Wine.
find_program(TARV_WINE wine)
if(TARV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARV_WINE})
endif()
# Test lists are read when the tests run, never while building, so that a
# build starts no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
