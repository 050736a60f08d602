# What `cmake --install` (and `make install`) puts where, and the Debian package of it.
# PREFIX comes from CMAKE_INSTALL_PREFIX or --prefix; DESTDIR is honoured by CMake itself.
configure_file(${PROJECT_SOURCE_DIR}/doc/tvrcdup.1.in ${PROJECT_BINARY_DIR}/doc/tvrcdup.1 @ONLY)

install(TARGETS tvrcdup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/doc/tvrcdup.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME tvrcdup)
set(CPACK_PACKAGE_VENDOR "tvrcdup developers")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "tvrcdup developers <tvrcdup@localhost>")  # packagers set their own
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A character-mode program for the operator of a dial-up bulletin board: one new file area "
    "per directory of the disc, one file entry per listed file. Serves the Walnut Creek family "
    "of CD-ROMs and Night Owl 15.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The library dependencies are read off the binary where dpkg-shlibdeps is at hand.
find_program(TVR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TVR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libncursesw6")
endif()
include(CPack)
