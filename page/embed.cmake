# Writes the bytes of INPUT as a C++ source file OUTPUT that defines
# kPageHtml (NUL-terminated) and kPageHtmlSize (without the terminator).
# Run as: cmake -DINPUT=... -DOUTPUT=... -P embed.cmake
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "embed.cmake needs INPUT and OUTPUT")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")

# Sixteen bytes per line: first split the hex text into lines of 32 digits,
# then turn every pair of digits into a '\xNN', character literal.
string(REPEAT "[0-9a-f]" 32 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" lines "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${lines}")

set(text "// Generated from page/index.html by page/embed.cmake. Do not edit.\n")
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
