# Installed like a Linux program (cmake --install build --prefix /usr), and the Debian package
# of that tree (tools/package.sh, through CPack).

set(QORDAL_APPSTREAM_ID "com.brennock.qordal")
# Where the release publishes docs/screenshot.png; the AppStream file names it.
set(QORDAL_SCREENSHOT_URL "https://brennock.example/qordal/screenshot.png"
    CACHE STRING "URL of the screenshot the AppStream metadata shows")
set(QORDAL_MAINTAINER "Qordal maintainers <qordal@brennock.example>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")

set(metainfo ${CMAKE_BINARY_DIR}/${QORDAL_APPSTREAM_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/res/qordal.metainfo.xml.in ${metainfo} @ONLY)

# Debian wants manual pages and changelogs compressed, reproducibly (no time stamp: gzip -n).
execute_process(COMMAND date -u -R -d "${QORDAL_RELEASE_DATE} 00:00:00"
                OUTPUT_VARIABLE QORDAL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${PROJECT_SOURCE_DIR}/docs/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
find_program(GZIP gzip REQUIRED)
foreach(pair "docs/qordal.1;qordal.1.gz" "${CMAKE_BINARY_DIR}/changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 target)
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${target}
                     COMMAND ${GZIP} -9nc ${source} > ${CMAKE_BINARY_DIR}/${target}
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${CMAKE_BINARY_DIR}/${target})
endforeach()
add_custom_target(qordal_compressed_docs ALL DEPENDS ${compressed})

set(data ${CMAKE_INSTALL_DATADIR})
set(doc ${CMAKE_INSTALL_DATADIR}/doc/qordal)
# The program finds its libraries where the system keeps them: no run path of its own.
set_target_properties(qordal PROPERTIES SKIP_BUILD_RPATH ON INSTALL_RPATH "")
install(TARGETS qordal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES res/qordal.desktop DESTINATION ${data}/applications)
install(FILES res/qordal.svg DESTINATION ${data}/icons/hicolor/scalable/apps)
install(FILES ${metainfo} DESTINATION ${data}/metainfo)
install(FILES ${CMAKE_BINARY_DIR}/qordal.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The example the first start of each user copies (see core/config/Paths.h), found from the
# program as ../share/qordal.
install(FILES examples/qordal.ini DESTINATION ${data}/qordal)
install(FILES README.md examples/qordal.ini docs/debian/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${doc})

# The Debian package. Its dependencies come from the program's libraries (dpkg-shlibdeps), plus
# what it loads only at run time: the SVG plugin for its icons. No maintainer scripts: removing
# it removes what it installed and leaves every user's files alone.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qordal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QORDAL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "measure the ping and download speed of an Internet line")
set(CPACK_PACKAGE_DESCRIPTION
    "Qordal measures a home Internet line: ping tests with ICMP echo and\n"
    "download tests over HTTP, HTTPS and FTP against the telephone company's\n"
    "target and an Internet provider of its configuration, bringing dial-up\n"
    "connections up through NetworkManager. Each run is appended to a results\n"
    "log. A command line runs the same measurements without a window, with\n"
    "text, JSON or CSV output, for scheduled records of the line.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QORDAL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, xdg-utils, network-manager")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
