# The counting service in the .deb: its program, its two systemd units and the
# maintainer scripts that enable and start its socket, stop it on removal and clean
# up on purge. Included from src/linux/CMakeLists.txt before CPack, after
# src/linux/inputd/ has defined the tapburn-inputd target.

# Run by systemd alone, never by the user: under libexec, not on the PATH.
install(TARGETS tapburn-inputd RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tapburn)
# /usr/lib/systemd/system whatever CMAKE_INSTALL_PREFIX is: Debian 13's lintian
# rejects units under /lib, and systemd reads only these folders.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tapburn-inputd.socket ${CMAKE_CURRENT_LIST_DIR}/tapburn-inputd.service
  DESTINATION /usr/lib/systemd/system)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/maintainer/postinst
  ${CMAKE_CURRENT_LIST_DIR}/maintainer/prerm
  ${CMAKE_CURRENT_LIST_DIR}/maintainer/postrm)
# Maintainer scripts 0755 and the control files 0644, whatever the checkout's modes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# deb-systemd-helper and deb-systemd-invoke, which the scripts call; udev, whose device
# records libinput reads and which makes the group "input" that the service runs in
# (without it the service cannot start at all); the service's own libraries (libinput,
# libudev, libsystemd) come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "init-system-helpers (>= 1.54~), udev")
