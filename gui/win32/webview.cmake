# The Windows web view: our declarations of its interfaces (webview2/), the
# handler objects, the loader that finds the installed runtime, and
# gui_web_engine_installed over it (web_engine.cpp), which the program asks
# before its window. Included by the Windows host, by the program and by the
# web view's tests (which build without the window).
if(NOT TARGET tarv_webview_win32)
  add_library(tarv_webview_win32 STATIC ${CMAKE_SOURCE_DIR}/gui/win32/webview_loader.cpp
                                      ${CMAKE_SOURCE_DIR}/gui/win32/web_engine.cpp)
  target_include_directories(tarv_webview_win32 PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tarv_webview_win32 PUBLIC ole32 PRIVATE advapi32 shell32)
  tarv_warnings(tarv_webview_win32)
endif()
