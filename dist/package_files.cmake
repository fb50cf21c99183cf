# Run by CPack while it stages the Debian package (CPACK_INSTALL_SCRIPTS):
# what only the package carries. CPack stages through DESTDIR, which
# file(INSTALL) puts in front of the package's own prefix.
file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
     DESTINATION ${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides
     RENAME tarvvovad
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
