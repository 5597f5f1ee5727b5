# Host tests of the native commands, and the fake session services the
# desktop tests start (notification server, tray host, clipboard owner).
add_executable(pendyx_command_tests
  backup_writer_test.cpp
  bridge_fuzz_test.cpp
  bridge_protocol_test.cpp
  command_bridge_test.cpp
  commands_test.cpp
  download_names_test.cpp
  tray_logic_test.cpp
  url_policy_test.cpp
  window_state_test.cpp)
target_link_libraries(pendyx_command_tests PRIVATE pendyx_commands GTest::gtest_main)
gtest_discover_tests(pendyx_command_tests DISCOVERY_TIMEOUT 30)

add_executable(pendyx-fake-dbus-service fake_dbus_service.cpp)
target_link_libraries(pendyx-fake-dbus-service PRIVATE PkgConfig::GIO)
set_target_properties(pendyx-fake-dbus-service PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Holds the X clipboard with text/html and text/plain, as a browser's copy does.
add_executable(pendyx-fake-clipboard fake_clipboard.cpp)
target_link_libraries(pendyx-fake-clipboard PRIVATE PkgConfig::GTK3)
set_target_properties(pendyx-fake-clipboard PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
