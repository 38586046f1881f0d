# tapburn-inputd, the counting service of Wayland sessions (see service.hpp). Included
# from src/linux/CMakeLists.txt; installed by packaging/linux/service.cmake.
pkg_check_modules(INPUTD REQUIRED IMPORTED_TARGET libsystemd glib-2.0)
add_library(tapburn_inputd STATIC ${CMAKE_CURRENT_LIST_DIR}/service.cpp ${CMAKE_CURRENT_LIST_DIR}/logind_seat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run.cpp)
target_link_libraries(tapburn_inputd PUBLIC tapburn_seat_devices PkgConfig::INPUTD)
add_executable(tapburn-inputd ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(tapburn-inputd PRIVATE tapburn_inputd)
