# The counting service in the .deb: its program, its two systemd units and the
# maintainer scripts that enable and start its socket, stop it on removal and clean
# up on purge. Included from src/linux/CMakeLists.txt before CPack, once the
# tapburn-inputd target is defined; without that target (a tree where the service
# is not built) the package ships the udev rule of "Wayland sessions" as before.
# Sets TAPBURN_PACKAGE_SERVICE to say which of the two it chose.
if(TARGET tapburn-inputd)
  set(TAPBURN_PACKAGE_SERVICE ON)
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
  # deb-systemd-helper and deb-systemd-invoke, which the scripts call; the service's
  # own libraries (libinput, libudev, libsystemd) come from dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "init-system-helpers (>= 1.54~)")
else()
  set(TAPBURN_PACKAGE_SERVICE OFF)
  # Shipped, not enabled: copying it to /etc/udev/rules.d is the user's choice (README).
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/70-tapburn-input.rules DESTINATION ${CMAKE_INSTALL_DATADIR}/tapburn)
endif()
