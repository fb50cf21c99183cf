# The Debian package: CPack's DEB generator. The shared libraries the
# programs link are found by dpkg-shlibdeps; what they run or read without
# linking is declared here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvvovad)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tarvvovad maintainers <maintainers@tarvvovad.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop file-search bar")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Type part of a file name and press Enter: every file on the users' desktops
whose name holds it shows as a card, and when the desktops hold none the
search can be widened to the whole system. A query of Latin letters also
finds Chinese names by their pinyin.
.
Launchers, programs and scripts can be run one by one or together; other
files open with their default application. The bar hides to the tray, can
be shown and hidden from a keyboard shortcut (tarvvovad --toggle) and
started at login; tarvvovad --search searches from the command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tarvvovad_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The page's labels are Chinese; the MIME database and the CA certificates
# are read by the desktop helper when it opens files and fetches updates.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk, shared-mime-info, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARV_SITE_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The lintian overrides belong to the package alone, not to an installation
# into a prefix.
set(CPACK_INSTALL_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/package_files.cmake)
include(CPack)
