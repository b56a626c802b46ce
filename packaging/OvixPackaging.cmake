# Debian package of an installation (cpack -G DEB). The package keeps the prefix layout under
# /opt/ovix-<version> and owns what a system package puts outside it (see OvixInstall.cmake):
# links in /usr/bin, the udev rules in /usr/lib/udev/rules.d, the manual page, copyright and
# changelog. Install it with `sudo apt install ./ovix_<version>_<arch>.deb`.
set(CPACK_PACKAGE_NAME "ovix")
set(CPACK_PACKAGE_VERSION "${OVIX_VERSION}")
set(CPACK_PACKAGE_VENDOR "ovix")
set(CPACK_PACKAGE_CONTACT "ovix maintainers <maintainers@ovix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Head tracking for Linux: TrackIR, webcams and Wiimote")
# Always the versioned /opt prefix: the capture layer looks for drivers there, whatever prefix
# a developer configured for `cmake --install`.
set(CPACK_PACKAGING_INSTALL_PREFIX "/opt/ovix-${OVIX_VERSION}")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "games")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries are found through their run paths, not the system's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CMAKE_BINARY_DIR}/lib" "${CMAKE_BINARY_DIR}/lib/ovix")
# Besides the libraries found by shlibdeps: the face cascade and the relay icon's SVG plug-in.
# Only recommended: udev (the package installs and works without it, in containers and chroots,
# the TrackIR rule then simply waits for udev to appear), and the landmark model of the
# six-axis face tracker (97 MB that only face users need; the set-up names the package when
# the model is missing).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "opencv-data, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, libdlib-data")

set(_pkg_scripts ${CMAKE_BINARY_DIR}/packaging/debian)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/postinst.in ${_pkg_scripts}/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/postrm.in ${_pkg_scripts}/postrm @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${_pkg_scripts}/postinst;${_pkg_scripts}/postrm")
include(CPack)
