# Writes the runnable kinds of a platform document (its "runnable" object's
# names, as page/platform.cmake writes them into the page) into a C++ source,
# so that the opener runs exactly the kinds the page shows as runnable.
# Run as: cmake -DPLATFORM=platform.json -DOUT=file.cpp -P runnable_kinds.cmake
if(NOT DEFINED PLATFORM OR NOT DEFINED OUT)
  message(FATAL_ERROR "runnable_kinds.cmake needs PLATFORM and OUT")
endif()
file(READ "${PLATFORM}" platform)
string(JSON count LENGTH "${platform}" runnable)
set(kinds "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON kind MEMBER "${platform}" runnable ${i})
    # The page compares kinds in lower case with their dot; so does the opener.
    if(NOT kind MATCHES "^\\.[a-z0-9]+$")
      message(FATAL_ERROR "${PLATFORM}: the runnable kind \"${kind}\" is not a dot and lower-case letters or digits")
    endif()
    string(APPEND kinds "    \"${kind}\",\n")
  endforeach()
endif()
set(body "// Generated at build time from ${PLATFORM}; do not edit.\n#include <cstddef>\n\n")
string(APPEND body "extern const char* const tarv_runnable_kinds[] = {\n${kinds}    nullptr};\n")
string(APPEND body "extern const std::size_t tarv_runnable_kind_count = ${count};\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
