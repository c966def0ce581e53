# The stand-ins the Windows program starts in the end-to-end suite: one program for the three
# outside launchers (copied to their executables' names; it logs its command line; the tests'
# fake executables are copies of it that carry what else they do) and a fake
# game that holds "game.lock". Windows programs without a console, static, on the system's
# libraries only; built with their test into one folder, where the test finds them.
set(_standins "${PROJECT_SOURCE_DIR}/tests/standins")
set(WYVERN_STANDINS_DIR "${CMAKE_BINARY_DIR}/standins")
foreach(_name fake-launcher fake-game)
  string(REPLACE "-" "_" _source "${_name}")
  add_executable(wyvern-${_name} WIN32 "${_standins}/${_source}.cpp")
  target_link_libraries(wyvern-${_name} PRIVATE shell32)
  set_target_properties(wyvern-${_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${WYVERN_STANDINS_DIR}")
endforeach()

add_executable(test_standins "${_standins}/standins_win_test.cpp"
  "${PROJECT_SOURCE_DIR}/tests/support/fake_exe.cpp" "${PROJECT_SOURCE_DIR}/tests/support/fake_exe_script_win.cpp"
  "${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp")
target_include_directories(test_standins PRIVATE "${PROJECT_SOURCE_DIR}/tests")
# Where the fake executables' bytes come from, here and in the test support library.
wyvern_source_definitions(test_standins SOURCES "${PROJECT_SOURCE_DIR}/tests/support/fake_exe_script_win.cpp"
  DEFINITIONS WYVERN_STANDINS_DIR="${WYVERN_STANDINS_DIR}")
target_link_libraries(test_standins PRIVATE wyvern_platform wyvern_builtin_config gmock_main)
set_target_properties(test_standins PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${WYVERN_STANDINS_DIR}")
add_dependencies(test_standins wyvern-fake-launcher wyvern-fake-game)
add_test(NAME standins COMMAND test_standins)
