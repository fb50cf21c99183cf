# The Windows web view: our declarations of its interfaces (webview2.h), the
# handler objects and the loader that finds the installed runtime. Included
# by the Windows host and by its tests (which build without the window).
if(NOT TARGET tarv_webview_win32)
  add_library(tarv_webview_win32 STATIC ${CMAKE_SOURCE_DIR}/gui/win32/webview_loader.cpp)
  target_include_directories(tarv_webview_win32 PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tarv_webview_win32 PUBLIC ole32 PRIVATE advapi32 shell32)
  tarv_warnings(tarv_webview_win32)
endif()
