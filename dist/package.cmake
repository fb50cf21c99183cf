# The Debian package: CPack's DEB generator. The shared libraries the
# programs link are found by dpkg-shlibdeps; what they run or read without
# linking is declared here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvvovad)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tarvvovad maintainers <maintainers@tarvvovad.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop file-search bar")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "desktop file-search bar\n Type part of a file name and press Enter: every match on the users'\n desktops shows as a card, to open or run. The bar hides to the tray.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tarvvovad_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The page's labels are Chinese; the MIME database and the CA certificates
# are read by the desktop helper when it opens files and fetches updates.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk, shared-mime-info, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARV_SITE_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
