# Writes the bytes of INPUT as a C++ source file OUTPUT that defines
# kPageHtml (NUL-terminated) and kPageHtmlSize (without the terminator).
# Run as: cmake -DINPUT=... -DOUTPUT=... -P embed.cmake
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "embed.cmake needs INPUT and OUTPUT")
endif()

# PLATFORM (optional): a JSON document of the platform's words and runnable
# kinds, written into the page's platform element.
if(DEFINED PLATFORM AND NOT PLATFORM STREQUAL "")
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
  set(INPUT "${OUTPUT}.html")
  file(WRITE "${INPUT}" "${page}")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")

# Sixteen bytes per line: first split the hex text into lines of 32 digits,
# then turn every pair of digits into a '\xNN', character literal.
string(REPEAT "[0-9a-f]" 32 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" lines "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${lines}")

set(text "// Generated from the joined page and the platform's words by page/embed.cmake. Do not edit.\n")
string(APPEND text "#include \"page/page_html.h\"\n\n")
string(APPEND text "const char kPageHtml[] = {\n${bytes}\n'\\0'};\n\n")
string(APPEND text "const std::size_t kPageHtmlSize = ${size};\n")

# Rewrite only on change, so that an unchanged page does not rebuild the program.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
