# The host's pure logic (no windowing system): options, placement, scheme
# paths, bridge messages, tooltips and menus. Included by gui/ and by the unit
# tests, which also build when the GTK host is switched off.
if(NOT TARGET tarv_gui_core)
  add_library(tarv_gui_core STATIC
    ${CMAKE_SOURCE_DIR}/gui/host_core.cpp
    ${CMAKE_SOURCE_DIR}/gui/host_values.cpp)
  target_include_directories(tarv_gui_core PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tarv_gui_core PUBLIC tarv_runtime PRIVATE tarv_text)
  tarv_warnings(tarv_gui_core)
endif()
