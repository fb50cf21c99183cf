# The Windows program's resources (program_win32.rc): the icon, made at
# build time from gui/icons with icoutils' icotool, the version information
# with the build stamp, and the manifest (program_win32.manifest).
find_program(TARV_ICOTOOL icotool)
if(NOT TARV_ICOTOOL)
  message(FATAL_ERROR "icotool not found: scripts/deps.sh windows installs icoutils")
endif()
find_program(TARV_RSVG_CONVERT rsvg-convert)
if(NOT TARV_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found: scripts/deps.sh windows installs librsvg2-bin")
endif()
set(TARV_ICON_DIR ${CMAKE_SOURCE_DIR}/gui/icons)
set(TARV_ICON_FILE ${CMAKE_CURRENT_BINARY_DIR}/tarvvovad.ico)
# 16, 32 and 256 pixels are drawn by hand (gui/icons); the sizes Windows
# shows at 125 to 200 % (the tray's 20 to 32, Explorer's 24 to 64) are
# rendered from the drawing, so that none of them is a scaled copy.
set(TARV_ICON_BITMAPS ${TARV_ICON_DIR}/tarvvovad-16.png ${TARV_ICON_DIR}/tarvvovad-32.png)
foreach(size 20 24 40 48 64)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/tarvvovad-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${TARV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${TARV_ICON_DIR}/tarvvovad.svg
    DEPENDS ${TARV_ICON_DIR}/tarvvovad.svg
    VERBATIM)
  list(APPEND TARV_ICON_BITMAPS ${png})
endforeach()
# Every size up to 64 as a bitmap (every Windows reads them), 256 as PNG.
add_custom_command(
  OUTPUT ${TARV_ICON_FILE}
  COMMAND ${TARV_ICOTOOL} -c -o ${TARV_ICON_FILE} ${TARV_ICON_BITMAPS} --raw=${TARV_ICON_DIR}/tarvvovad-256.png
  DEPENDS ${TARV_ICON_BITMAPS} ${TARV_ICON_DIR}/tarvvovad-256.png
  COMMENT "Making the program's icon"
  VERBATIM)

# The file version's four numbers from the stamp yyyymmddhhmmss:
# yyyy, mmdd, hhmm, ss (each fits the 16 bits a number may hold).
string(SUBSTRING ${TARV_BUILD_STAMP} 0 4 TARV_STAMP_1)
string(SUBSTRING ${TARV_BUILD_STAMP} 4 4 TARV_STAMP_2)
string(SUBSTRING ${TARV_BUILD_STAMP} 8 4 TARV_STAMP_3)
string(SUBSTRING ${TARV_BUILD_STAMP} 12 2 TARV_STAMP_4)
foreach(n 1 2 3 4)
  math(EXPR TARV_STAMP_${n} "${TARV_STAMP_${n}}")  # no leading zeros
endforeach()
set(TARV_MANIFEST_FILE ${CMAKE_CURRENT_LIST_DIR}/program_win32.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/program_win32.rc.in ${CMAKE_CURRENT_BINARY_DIR}/program_win32.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/program_win32.rc PROPERTIES
  OBJECT_DEPENDS "${TARV_ICON_FILE};${TARV_MANIFEST_FILE}")
target_sources(tarvvovad PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/program_win32.rc)
