# Installing PDF Folivo as a desktop program: the binary in bin/, its .desktop entry and the
# program icon (SVG, and a 256 px PNG drawn from it at build time) in the freedesktop places,
# and the settings of the Debian package (`cpack -G DEB` in the build directory).
include(GNUInstallDirs)

set(folivoIconSvg ${CMAKE_CURRENT_SOURCE_DIR}/resources/PDFFolivo.svg)
set(folivoIconPng ${CMAKE_CURRENT_BINARY_DIR}/PDFFolivo-256.png)

add_executable(folivo-svg2png ${CMAKE_CURRENT_SOURCE_DIR}/desktop/SvgToPng.cpp)
target_link_libraries(folivo-svg2png PRIVATE Qt6::Gui Qt6::Svg)
add_custom_command(OUTPUT ${folivoIconPng}
  COMMAND folivo-svg2png ${folivoIconSvg} ${folivoIconPng} 256
  DEPENDS folivo-svg2png ${folivoIconSvg}
  COMMENT "Drawing the 256 px program icon")
add_custom_target(folivo-icon-png ALL DEPENDS ${folivoIconPng})

install(TARGETS PDFFolivo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/desktop/PDFFolivo.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${folivoIconSvg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${folivoIconPng} RENAME PDFFolivo.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# The Debian package.
set(CPACK_PACKAGE_NAME "pdffolivo")
set(CPACK_PACKAGE_VERSION "1.05")
set(CPACK_PACKAGE_VENDOR "PDF Folivo")
set(CPACK_PACKAGE_CONTACT "PDF Folivo maintainers <maintainers@pdffolivo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Organise links to PDF documents in a tree of catalogs")
set(CPACK_PACKAGE_DESCRIPTION "PDF Folivo files links to PDF documents (title, path, date and \
description) under a tree of catalogs, shows them in a list with a detail panel and opens them in \
its own viewer. Everything lives in one database file of its own embedded engine.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "PDFFolivo")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Library dependencies come from the binary itself (dpkg-shlibdeps); Qt's plugins are loaded
# at run time, so the window system's platform plugin and the SVG picture plugins are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
set(CPACK_STRIP_FILES ON)
include(CPack)
