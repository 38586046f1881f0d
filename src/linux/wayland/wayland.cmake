# The input source of Wayland sessions (libinput, logind, notifications, the compositor's
# keyboard settings, the desktop's pointer settings), a library of
# its own so that test tools link it without the GTK shell. Included from
# src/linux/CMakeLists.txt.
pkg_check_modules(LIBINPUT_SOURCE REQUIRED IMPORTED_TARGET libinput libudev gio-2.0 wayland-client
  xkbcommon json-glib-1.0)
add_library(tapburn_libinput STATIC ${CMAKE_CURRENT_LIST_DIR}/input_libinput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compositor_keyboard.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_pointer_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_pointer_settings_gnome.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_pointer_settings_kde.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_pointer_settings_sway.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_channel.cpp)
target_link_libraries(tapburn_libinput PUBLIC tapburn_core PRIVATE tapburn_seat_devices PkgConfig::LIBINPUT_SOURCE)
