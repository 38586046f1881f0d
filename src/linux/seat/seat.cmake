# The seat's devices alone, shared by the program's own reading (wayland/) and the
# counting service (inputd/). Included from src/linux/CMakeLists.txt.
pkg_check_modules(SEAT_DEVICES REQUIRED IMPORTED_TARGET libinput libudev glib-2.0)
add_library(tapburn_seat_devices STATIC ${CMAKE_CURRENT_LIST_DIR}/seat_devices.cpp)
target_link_libraries(tapburn_seat_devices PUBLIC tapburn_core PkgConfig::SEAT_DEVICES)
