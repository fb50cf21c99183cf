# GoogleTest: the Debian package's libraries on the build machine; for a
# cross build, the same sources (/usr/src/googletest, from libgtest-dev)
# compiled with the cross compiler.
if(CMAKE_CROSSCOMPILING)
  set(TARV_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  if(NOT EXISTS ${TARV_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${TARV_GOOGLETEST_SOURCE} (Debian libgtest-dev)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TARV_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # It defines GTest::gtest and GTest::gtest_main itself.
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
