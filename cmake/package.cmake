# The Debian package, made by CPack's DEB generator from the install:
#   cmake --build build && (cd build && cpack -G DEB)
# Its dependencies come from dpkg-shlibdeps (dpkg-dev), which reads what the
# programs link; the manual pages and the change log are compressed as
# Debian wants them just before the package is made.

# Who packages it and where it lives: set once here, for the package's
# Maintainer and Homepage, its change log and its copyright file, e.g.
#   cmake -S . -B build -DSUITE_MAINTAINER="Ada Lovelace <ada@example.net>" \
#     -DSUITE_HOMEPAGE=https://example.net/curshow
set(SUITE_MAINTAINER "The ${SUITE_NAME} authors <${SUITE_NAME}@example.org>" CACHE STRING
  "The package's maintainer: a name and an address in <>")
set(SUITE_HOMEPAGE "https://example.org/${SUITE_NAME}" CACHE STRING
  "The package's home page, an http or https address")
# dpkg takes a maintainer without an address in <> and the change log's
# trailer wants one: a wrong setting is said at configure, not in a broken
# package
if(NOT SUITE_MAINTAINER MATCHES "^[^<>]*[^<> ] <[^<> ]+@[^<> ]+>$")
  message(FATAL_ERROR "SUITE_MAINTAINER is \"${SUITE_MAINTAINER}\"; "
    "it wants a name and an address, as in \"Ada Lovelace <ada@example.net>\"")
endif()
if(NOT SUITE_HOMEPAGE MATCHES "^https?://[^ ]+$")
  message(FATAL_ERROR "SUITE_HOMEPAGE is \"${SUITE_HOMEPAGE}\"; "
    "it wants an http or https address, as in https://example.net/curshow")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/../packaging/changelog.in
  ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../packaging/copyright.in
  ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog
  DESTINATION ${SUITE_DOC_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/compress_docs.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/compress_docs.cmake @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SUITE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The ${SUITE_NAME} authors")
set(CPACK_PACKAGE_CONTACT "${SUITE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small programs that show off and exercise a curses library")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/compress_docs.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# the terminal descriptions of the common emulators, man for --man and the
# launcher's m, and the fixed clock the tour runs the clocks and fireworks
# under (preloaded, so the library dependencies cannot name it)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ncurses-term, man-db, libfaketime")
# the long description, under the summary CPack puts first
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Twenty-one small terminal programs for people who build or test curses
libraries and terminal emulators: games, clocks, a file viewer,
animations, a window showcase, a card-file editor on the form and panel
libraries, demos that drive the terminal through termcap and terminfo,
and probes of screen updating, input and terminal modes.

The curshow command runs each of them, or opens a menu of them.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SUITE_HOMEPAGE}")
include(CPack)
