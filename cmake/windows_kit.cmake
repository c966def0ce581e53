# The window toolkit for Windows: its platform-free core and the host on the system's own
# interfaces (a Win32 window, Direct2D, DirectWrite, WIC, the thread pool, the common item
# dialog), with their tests under Wine.
file(GLOB kit_core_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/kit/*.cpp")
add_library(wyvern_kit_core STATIC ${kit_core_sources})
target_include_directories(wyvern_kit_core PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(wyvern_kit_core PUBLIC wyvern_platform)

file(GLOB kit_win32_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/kit/win32/*.cpp")
add_library(wyvern_kit_win32 STATIC ${kit_win32_sources})
# Direct2D and DirectWrite are not linked: their factories come from System32 at run time.
target_link_libraries(wyvern_kit_win32 PUBLIC wyvern_kit_core windowscodecs ole32 uuid user32 gdi32 shell32)

# The core's own tests, which need no host.
add_executable(test_kit_core "${PROJECT_SOURCE_DIR}/tests/kit/draw_list_test.cpp" "${PROJECT_SOURCE_DIR}/tests/kit/executor_test.cpp"
  "${PROJECT_SOURCE_DIR}/tests/kit/window_state_test.cpp")
target_link_libraries(test_kit_core PRIVATE wyvern_kit_core wyvern_builtin_config gmock_main)
add_test(NAME kit_core COMMAND test_kit_core)

# Wine opens the test font and the pictures through its drive for the root folder.
set(kit_tests "${PROJECT_SOURCE_DIR}/tests/kit")
file(GLOB kit_win32_tests CONFIGURE_DEPENDS "${kit_tests}/win32/*_test.cpp")
add_executable(test_kit_win32 ${kit_win32_tests})
target_include_directories(test_kit_win32 PRIVATE "${PROJECT_SOURCE_DIR}/tests")
wyvern_source_definitions(test_kit_win32 SOURCES "${kit_tests}/win32/pictures_test.cpp" "${kit_tests}/win32/text_test.cpp"
  DEFINITIONS WYVERN_KIT_TEST_DATA="Z:${PROJECT_SOURCE_DIR}/tests/kit/data")
target_link_libraries(test_kit_win32 PRIVATE wyvern_kit_win32 wyvern_builtin_config wyvern_test_support_win gmock_main)
add_test(NAME kit_win32 COMMAND test_kit_win32)
# Direct2D draws through Direct3D, which under Wine needs an X server: scripts/test-windows
# runs these on Xvfb.
set_tests_properties(kit_win32 PROPERTIES LABELS window)

# The pointer test's window; kit_win32_xtest (Linux) drives it on Xvfb.
add_executable(kit_win32_input "${kit_tests}/win32/input_main.cpp")
target_link_libraries(kit_win32_input PRIVATE wyvern_kit_win32)

# The frame benchmark, run by hand under Wine (bench/win32/kit_frame.cpp says how).
add_executable(bench_kit_win32_frame "${PROJECT_SOURCE_DIR}/bench/win32/kit_frame.cpp")
target_include_directories(bench_kit_win32_frame PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_compile_definitions(bench_kit_win32_frame PRIVATE WYVERN_ASSETS_DIR="Z:${PROJECT_SOURCE_DIR}/assets")
target_link_libraries(bench_kit_win32_frame PRIVATE wyvern_kit_win32)
