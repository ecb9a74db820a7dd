# The Debian package, made by CPack's DEB generator from the install:
#   cmake --build build && (cd build && cpack -G DEB)
# Its dependencies come from dpkg-shlibdeps (dpkg-dev), which reads what the
# programs link; the manual pages and the change log are compressed as
# Debian wants them just before the package is made.
configure_file(${CMAKE_CURRENT_LIST_DIR}/../packaging/changelog.in
  ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog
  DESTINATION ${SUITE_DOC_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/compress_docs.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/compress_docs.cmake @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SUITE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The ${SUITE_NAME} authors")
set(CPACK_PACKAGE_CONTACT "The ${SUITE_NAME} authors <${SUITE_NAME}@example.org>")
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
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/${SUITE_NAME}")
include(CPack)
