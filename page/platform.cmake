# Writes the joined page INPUT to OUTPUT with the platform's words in it.
# PLATFORM (optional): a JSON document of the platform's words and runnable
# kinds, written into the page's platform element; without it the page is
# copied as it is (it holds the Windows words).
# Run as: cmake -DINPUT=... -DOUTPUT=... [-DPLATFORM=...] -P platform.cmake
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "platform.cmake needs INPUT and OUTPUT")
endif()

if(NOT DEFINED PLATFORM OR PLATFORM STREQUAL "")
  file(COPY_FILE "${INPUT}" "${OUTPUT}" ONLY_IF_DIFFERENT)
  return()
endif()
file(READ "${INPUT}" page)
file(READ "${PLATFORM}" platform)
string(STRIP "${platform}" platform)
set(empty_element "<script id=\"tarvPlatform\" type=\"application/json\">{}</script>")
string(FIND "${page}" "${empty_element}" at)
if(at LESS 0)
  message(FATAL_ERROR "${INPUT} has no empty platform element")
endif()
string(REPLACE "${empty_element}"
       "<script id=\"tarvPlatform\" type=\"application/json\">${platform}</script>" page "${page}")
file(WRITE "${OUTPUT}.tmp" "${page}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
