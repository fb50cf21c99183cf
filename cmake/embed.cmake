# Writes a C++ source that holds files as byte arrays.
# -DOUT=file.cpp -DITEMS=name1=path1|name2=path2 (names are C identifiers).
# Each file becomes: extern const unsigned char name[]; (with a trailing NUL,
# so text can be used as a C string) and extern const size_t name_size.
set(body "// Generated at build time; do not edit.\n#include <cstddef>\n\n")
string(REPLACE "|" ";" entries "${ITEMS}")
foreach(item IN LISTS entries)
  string(REPLACE "=" ";" pair "${item}")
  list(GET pair 0 name)
  list(GET pair 1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND body "extern const unsigned char ${name}[] = {\n${bytes}0x00};\n")
  string(APPEND body "extern const std::size_t ${name}_size = ${size};\n\n")
endforeach()
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
