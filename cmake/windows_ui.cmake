# The launcher's view (src/app), its rendering and its application (src/ui) for Windows on the
# toolkit's Windows host, and the program itself.
wyvern_library(app DEPS wyvern_kit_core wyvern_main)
wyvern_library(ui  DEPS wyvern_app wyvern_kit_win32 wyvern_main)
wyvern_embed_assets(wyvern_ui)

# The program: one executable with its pictures, its resources and the Windows host.
add_executable(wyvernholme-launcher WIN32 "${PROJECT_SOURCE_DIR}/src/main/main_entry.cpp")
target_link_libraries(wyvernholme-launcher PRIVATE wyvern_ui wyvern_builtin_config)
wyvern_program_resources(wyvernholme-launcher)

# The window's tests that run on the Windows host: its pictures beside the Qt host's, the
# program's resources, and the program's message box. Like the toolkit's, they need an X server (scripts/test-windows).
file(GLOB ui_win_tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/ui/*_win_test.cpp")
add_executable(test_ui ${ui_win_tests})
target_include_directories(test_ui PRIVATE "${PROJECT_SOURCE_DIR}/tests")
wyvern_source_definitions(test_ui SOURCES "${PROJECT_SOURCE_DIR}/tests/ui/pictures_win_test.cpp"
  DEFINITIONS WYVERN_KIT_TEST_DATA="Z:${PROJECT_SOURCE_DIR}/tests/kit/data")
target_link_libraries(test_ui PRIVATE wyvern_ui wyvern_builtin_config wyvern_test_support_win gmock_main)
# The program's resources, tried in this program.
wyvern_program_resources(test_ui)
target_compile_definitions(test_ui PRIVATE WYVERN_VERSION="${PROJECT_VERSION}")
target_link_libraries(test_ui PRIVATE version)
# The program is started by its own test.
add_dependencies(test_ui wyvernholme-launcher)
wyvern_source_definitions(test_ui SOURCES "${PROJECT_SOURCE_DIR}/tests/ui/program_win_test.cpp"
  DEFINITIONS WYVERN_LAUNCHER_EXE="Z:$<TARGET_FILE:wyvernholme-launcher>")
add_test(NAME ui COMMAND test_ui)
set_tests_properties(ui PROPERTIES LABELS window)

# The Play page's frame on the Windows host; bench_ui_hosts_frame (Linux) runs it under Wine
# beside the Qt host's.
add_executable(bench_win32_launcher_frame "${PROJECT_SOURCE_DIR}/bench/win32/launcher_frame.cpp")
target_include_directories(bench_win32_launcher_frame PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(bench_win32_launcher_frame PRIVATE wyvern_ui wyvern_builtin_config)

# The sandbox build of the program (tests/sandbox): the same program with the sandbox's
# constants and the frame probe, which the end-to-end suite drives under Wine from Linux
# (tests/e2e, test_e2e_wine). Configure with the Linux tree's WYVERN_SANDBOX_DIR and
# WYVERN_SANDBOX_PORT_BASE so it meets that tree's test servers.
include("${PROJECT_SOURCE_DIR}/tests/sandbox/sandbox_constants.cmake")
add_executable(wyvernholme-launcher-sandbox WIN32 "${PROJECT_SOURCE_DIR}/src/main/main_entry.cpp"
  "${PROJECT_SOURCE_DIR}/tests/sandbox/frame_probe.cpp")
target_link_libraries(wyvernholme-launcher-sandbox PRIVATE wyvern_ui wyvern_sandbox_config)
target_include_directories(wyvernholme-launcher-sandbox PRIVATE "${PROJECT_SOURCE_DIR}/tests")
wyvern_program_resources(wyvernholme-launcher-sandbox)

# Both programs limit the DLL search to System32 before anything runs (src/main/windows/entry.cpp).
wyvern_program_entry(wyvernholme-launcher)
wyvern_program_entry(wyvernholme-launcher-sandbox)
# Their load-time imports are known DLLs only, checked in their import tables.
find_program(WYVERN_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
# And both are terminal-server aware, as every executable of the tree is linked.
foreach(check load_time_imports terminal_server_aware)
  add_test(NAME ${check} COMMAND "${CMAKE_COMMAND}" "-DOBJDUMP=${WYVERN_OBJDUMP}" -DCHECK=${check}
    "-DEXECUTABLES=$<TARGET_FILE:wyvernholme-launcher>|$<TARGET_FILE:wyvernholme-launcher-sandbox>"
    -P "${PROJECT_SOURCE_DIR}/tests/dll_search/executable_headers.cmake")
endforeach()
# A DLL planted beside a program with that entry point is not loaded by name, not even by a
# static constructor; beside one with the C runtime's entry point it is.
set(dll_search "${PROJECT_SOURCE_DIR}/tests/dll_search")
add_library(wyvern-planted SHARED "${dll_search}/planted.cpp")
add_executable(wyvern-dll-probe WIN32 "${dll_search}/probe.cpp")
wyvern_program_entry(wyvern-dll-probe)
add_executable(wyvern-dll-probe-default WIN32 "${dll_search}/probe.cpp")
set_target_properties(wyvern-planted wyvern-dll-probe wyvern-dll-probe-default PROPERTIES
  PREFIX "" RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/dll-search")
add_dependencies(wyvern-dll-probe wyvern-planted)
add_dependencies(wyvern-dll-probe-default wyvern-planted)
add_test(NAME dll_search_refused COMMAND wyvern-dll-probe refused)
add_test(NAME dll_search_default COMMAND wyvern-dll-probe-default loaded)
