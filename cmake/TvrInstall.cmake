# What `cmake --install` (and `make install`) puts where, and the Debian package of it.
# PREFIX comes from CMAKE_INSTALL_PREFIX or --prefix; DESTDIR is honoured by CMake itself.

# The package's maintainer, taken when the build is configured: -DTVR_MAINTAINER="Name
# <mail>", or else Debian's DEBFULLNAME and DEBEMAIL, or else git's user.name and user.email.
set(TVR_MAINTAINER "" CACHE STRING "The Debian package's maintainer: Name <mail>")
if(NOT TVR_MAINTAINER AND DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(TVR_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
if(NOT TVR_MAINTAINER)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} config user.name WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE tvr_git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} config user.email WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE tvr_git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(tvr_git_name AND tvr_git_email)
      set(TVR_MAINTAINER "${tvr_git_name} <${tvr_git_email}>")
    endif()
  endif()
endif()
if(NOT TVR_MAINTAINER)
  set(TVR_MAINTAINER "tvrcdup developers <tvrcdup@localhost>")
  message(STATUS "No package maintainer (TVR_MAINTAINER, DEBFULLNAME and DEBEMAIL, or git's "
                 "user): the .deb names ${TVR_MAINTAINER}, which lintian refuses")
endif()

configure_file(${PROJECT_SOURCE_DIR}/doc/tvrcdup.1.in ${PROJECT_BINARY_DIR}/doc/tvrcdup.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog
               @ONLY)

# The manual page and the changelog go compressed, as Debian's policy asks (-n: no name or
# time stamp in the file, so that two builds give the same bytes).
find_program(TVR_GZIP gzip)
set(tvr_man_page ${PROJECT_BINARY_DIR}/doc/tvrcdup.1)
set(tvr_changelog ${PROJECT_BINARY_DIR}/doc/changelog)
if(TVR_GZIP)
  add_custom_command(OUTPUT ${tvr_man_page}.gz ${tvr_changelog}.gz
                     COMMAND ${TVR_GZIP} -9nkf ${tvr_man_page} ${tvr_changelog}
                     DEPENDS ${tvr_man_page} ${tvr_changelog}
                     COMMENT "Compressing the manual page and the changelog")
  add_custom_target(tvr_compressed_docs ALL DEPENDS ${tvr_man_page}.gz ${tvr_changelog}.gz)
  string(APPEND tvr_man_page .gz)
  string(APPEND tvr_changelog .gz)
endif()

install(TARGETS tvrcdup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${tvr_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${tvr_changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/tvrcdup
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_PACKAGE_NAME tvrcdup)
set(CPACK_PACKAGE_VENDOR "tvrcdup developers")
set(CPACK_PACKAGE_CONTACT "${TVR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TVR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The extended description in lines of at most 80 columns, as lintian wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A character-mode program for the operator of a dial-up bulletin board:\n"
    "one new file area per directory of the disc, one file entry per listed\n"
    "file. Serves the Walnut Creek family of CD-ROMs and Night Owl 15. Forms\n"
    "for the operator, and commands (import, preview, undo) for scripts.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
# The library dependencies are read off the binary where dpkg-shlibdeps is at hand.
find_program(TVR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TVR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libncursesw6")
endif()
include(CPack)
