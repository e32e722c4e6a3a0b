# Installing the program's files where XDG desktops look for them, and the Debian
# package made from that installation (cpack -G DEB in the build folder).

include(GNUInstallDirs)

set(VORN_APP_ID "pub.vorn.client")
# The release's date, shown in the AppStream release list and the package's changelog.
set(VORN_RELEASE_DATE "2026-12-02")
set(VORN_PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging/linux")
set(VORN_PACKAGING_OUT "${CMAKE_BINARY_DIR}/packaging")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

configure_file("${VORN_PACKAGING_DIR}/pub.vorn.client.metainfo.xml.in"
               "${VORN_PACKAGING_OUT}/${VORN_APP_ID}.metainfo.xml" @ONLY)
configure_file("${VORN_PACKAGING_DIR}/vorn.1" "${VORN_PACKAGING_OUT}/vorn.1" @ONLY)
configure_file("${VORN_PACKAGING_DIR}/changelog.in" "${VORN_PACKAGING_OUT}/changelog" @ONLY)

# Debian wants manual pages and changelogs compressed, reproducibly (no name, no time stamp).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(VORN_GZIPPED "${VORN_PACKAGING_OUT}/vorn.1.gz" "${VORN_PACKAGING_OUT}/changelog.gz")
add_custom_command(
  OUTPUT ${VORN_GZIPPED}
  COMMAND "${GZIP_PROGRAM}" -9nkf "${VORN_PACKAGING_OUT}/vorn.1" "${VORN_PACKAGING_OUT}/changelog"
  DEPENDS "${VORN_PACKAGING_OUT}/vorn.1" "${VORN_PACKAGING_OUT}/changelog"
  VERBATIM)
add_custom_target(vorn_packaging_files ALL DEPENDS ${VORN_GZIPPED})

install(TARGETS vorn RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${VORN_PACKAGING_DIR}/${VORN_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${VORN_PACKAGING_OUT}/${VORN_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
# The hicolor theme by pixel size; the @2x drawing of 128 is the 256 one.
foreach(icon IN ITEMS "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256")
  string(REPLACE ":" ";" parts "${icon}")
  list(GET parts 0 file)
  list(GET parts 1 size)
  install(FILES "${CMAKE_SOURCE_DIR}/icons/${file}"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps"
          RENAME "${VORN_APP_ID}.png")
endforeach()
install(FILES "${VORN_PACKAGING_OUT}/vorn.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${VORN_PACKAGING_DIR}/copyright" "${VORN_PACKAGING_OUT}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# --- the Debian package ------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vorn developers")
set(CPACK_PACKAGE_CONTACT "Vorn developers <dev@vorn.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop instant messenger")
set(CPACK_PACKAGE_DESCRIPTION
    "Vorn is a desktop instant messenger: one-to-one and group chats with pictures,\n"
    "voice messages and files, friends, group invitations, polls and moments. Each\n"
    "account's messages are kept in an encrypted store on this computer.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies are the packages of the libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The web view records voice messages as AAC and plays them back with these plugins.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-bad, gstreamer1.0-libav")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
