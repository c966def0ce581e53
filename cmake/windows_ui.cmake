# The launcher's view (src/app), its rendering and its application (src/ui) for Windows, on the
# toolkit's Windows host, and the program itself once the back end builds for Windows.
set(backend_left_out "")
foreach(source IN LISTS WYVERN_POSIX_ONLY)
  if(source MATCHES "^src/(files|pack|update|prism|bridge|main)/")
    list(APPEND backend_left_out "${source}")
  endif()
endforeach()
if(NOT backend_left_out)
  # The production services drive the whole back end.
  list(REMOVE_ITEM WYVERN_POSIX_ONLY src/app/services.cpp)
endif()
wyvern_library(app DEPS wyvern_kit_core wyvern_main)
wyvern_library(ui  DEPS wyvern_app wyvern_kit_win32 wyvern_main)
include(tools/assets/embed_assets.cmake)
wyvern_embed_assets(wyvern_ui)

# The back end's sources not yet tried on Windows that the view's code calls into (the mod
# selections of the installer, Prism Launcher's host paths, the bridges' names) compile for
# Windows: until their folders are tried there, the view's tests take them from a library
# of their own, which loses each source as it leaves WYVERN_POSIX_ONLY. The two that do not
# compile yet stay out.
set(view_backend_sources "")
foreach(source IN LISTS backend_left_out)
  if(NOT source MATCHES "(pack/refresh|prism/instance_files)[.]cpp$")
    list(APPEND view_backend_sources "${PROJECT_SOURCE_DIR}/${source}")
  endif()
endforeach()
set(view_pending "")
if("src/pack/refresh.cpp" IN_LIST WYVERN_POSIX_ONLY)
  list(APPEND view_pending WYVERN_PENDING_PACK_REFRESH)
endif()
if("src/prism/instance_files.cpp" IN_LIST WYVERN_POSIX_ONLY)
  list(APPEND view_pending WYVERN_PENDING_PRISM_INSTANCE_FILES)
endif()
if(view_backend_sources OR view_pending)
  # What the view reaches of those two only through a run ends the program if called
  # (tests/ui/backend_pending_win.cpp).
  add_library(wyvern_view_backend OBJECT ${view_backend_sources} "${PROJECT_SOURCE_DIR}/tests/ui/backend_pending_win.cpp")
  target_compile_definitions(wyvern_view_backend PRIVATE ${view_pending})
  target_link_libraries(wyvern_view_backend PUBLIC wyvern_main)
endif()

# The window's tests that run on the Windows host: its pictures beside the Qt host's, and the
# program's resources. Like the toolkit's, they need an X server (scripts/test-windows).
file(GLOB ui_win_tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/ui/*_win_test.cpp")
add_executable(test_ui ${ui_win_tests})
target_include_directories(test_ui PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_compile_definitions(test_ui PRIVATE WYVERN_KIT_TEST_DATA="Z:${PROJECT_SOURCE_DIR}/tests/kit/data")
target_link_libraries(test_ui PRIVATE wyvern_ui wyvern_builtin_config wyvern_test_support_win gmock_main)
if(TARGET wyvern_view_backend)
  target_link_libraries(test_ui PRIVATE wyvern_view_backend)
endif()
# The program's resources, tried in this program.
wyvern_program_resources(test_ui)
target_compile_definitions(test_ui PRIVATE WYVERN_VERSION="${PROJECT_VERSION}")
target_link_libraries(test_ui PRIVATE version)
add_test(NAME ui COMMAND test_ui)
set_tests_properties(ui PROPERTIES LABELS window)

# The Play page's frame on the Windows host; bench_ui_hosts_frame (Linux) runs it under Wine
# beside the Qt host's.
add_executable(bench_win32_launcher_frame "${PROJECT_SOURCE_DIR}/bench/win32/launcher_frame.cpp")
target_include_directories(bench_win32_launcher_frame PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(bench_win32_launcher_frame PRIVATE wyvern_ui wyvern_builtin_config)
if(TARGET wyvern_view_backend)
  target_link_libraries(bench_win32_launcher_frame PRIVATE wyvern_view_backend)
endif()

# The program: one executable with its pictures, its resources and the Windows host. It
# links once the back end it drives builds for Windows (on branches of their own as this is
# written); until then only its parts are built and tried above.
if(NOT backend_left_out)
  add_executable(wyvernholme-launcher WIN32 "${PROJECT_SOURCE_DIR}/src/main/main_entry.cpp")
  target_link_libraries(wyvernholme-launcher PRIVATE wyvern_ui wyvern_builtin_config)
  wyvern_program_resources(wyvernholme-launcher)
endif()
