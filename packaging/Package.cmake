# The Debian package `make package` builds (CPack), from what packaging/CMakeLists.txt and src/ install.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VENDOR "The Quillmark developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remote console for Quake III engine game servers")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillmark administers game servers of the Quake III engine family (ioquake3,
OpenArena and their kin) over their remote console, the connectionless rcon
protocol on UDP: type server commands and read the answers, browse and set
server variables, list and kick players, and broadcast scheduled messages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quillmark developers <quillmark@lists.quillmark.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries (libqt6core6, libqt6gui6, libqt6widgets6, libqt6sql6, libqt6dbus6) and the C++ runtime come from
# dpkg-shlibdeps; the platform plugins that open a window, and the SQLite driver of the player history, are
# plugins in packages of their own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite")
include(CPack)
