# A static library of this tree: its shared sources, those of the platform it
# is built for (WIN32, POSIX), the tree's root as its include folder, its
# public libraries (LINK) and the tree's warnings.
function(tarv_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;WIN32;POSIX;LINK")
  add_library(${name} STATIC ${arg_SOURCES})
  if(WIN32)
    target_sources(${name} PRIVATE ${arg_WIN32})
  else()
    target_sources(${name} PRIVATE ${arg_POSIX})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_LINK})
  tarv_warnings(${name})
endfunction()
