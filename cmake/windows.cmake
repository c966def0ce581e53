# The Windows build: the back end, with its libraries built from Debian's source packages
# (cmake/windows-deps.cmake), and its tests, which run under Wine. Debian has no Windows build of
# Qt, so the window is not built here.
find_package(Threads REQUIRED)
add_compile_definitions(WIN32_LEAN_AND_MEAN UNICODE _UNICODE _WIN32_WINNT=0x0A00 FMT_HEADER_ONLY)
# Static, so Wine needs no MinGW runtime libraries beside the programs.
add_link_options(-static)
# Terminal-server aware, as Microsoft's linker makes every program: otherwise a Remote Desktop
# host gives the program a per-user Windows folder of its own, without the system's programs.
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--tsaware>")

# The header-only libraries come from the host's include folder, each on its own: the host's
# C library headers must not be seen.
set(host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${host_headers}")
foreach(dir nlohmann fmt)
  if(NOT EXISTS "/usr/include/${dir}")
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup-deps")
  endif()
  file(CREATE_LINK "/usr/include/${dir}" "${host_headers}/${dir}" SYMBOLIC)
endforeach()
add_library(wyvern_host_headers INTERFACE)
target_include_directories(wyvern_host_headers SYSTEM INTERFACE "${host_headers}")

# bcrypt and crypt32 are not known DLLs: whatever needs them, ours or the libraries below, links
# their delay-loaded forms only; their plain import libraries are on no link line.
include(cmake/windows_delay_load.cmake)
wyvern_delay_loaded(bcrypt)
wyvern_delay_loaded(crypt32)
include(cmake/windows-deps.cmake)

# Sources and tests left out of the Windows build, each with its reason.
set(WYVERN_POSIX_ONLY
  # Runs the packaging script, a Linux tool, on the build machine.
  tests/update/package_test.cpp)

wyvern_library(platform DEPS Threads::Threads shell32 ole32 ntdll advapi32 wyvern_delayed_bcrypt)
wyvern_library(records  DEPS wyvern_platform wyvern_host_headers)
wyvern_library(files    DEPS wyvern_records CURL::libcurl PkgConfig::SODIUM PkgConfig::IDN2 OpenSSL::SSL
  wyvern_delayed_crypt32)
wyvern_library(pack     DEPS wyvern_files)
wyvern_library(update   DEPS wyvern_files)
wyvern_library(status   DEPS wyvern_records ws2_32)
wyvern_library(prism    DEPS wyvern_pack)
# Prism Launcher's instance icon is the program's own picture, as the executable's icon is.
wyvern_embed_picture(wyvern_prism "${PROJECT_SOURCE_DIR}/assets/program-icon.png" program_icon)
wyvern_library(bridge   DEPS wyvern_prism wyvern_pack wyvern_update wyvern_status)
wyvern_library(main     DEPS wyvern_bridge)
add_library(wyvern_builtin_config OBJECT src/platform/builtin_config.cpp)
target_include_directories(wyvern_builtin_config PUBLIC "${PROJECT_SOURCE_DIR}/src")

# GoogleTest from Debian's source package, built with the same compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

enable_testing()
set(tests "${PROJECT_SOURCE_DIR}/tests")
add_library(wyvern_test_support_win STATIC "${tests}/support/temp_dir.cpp")
target_include_directories(wyvern_test_support_win PUBLIC "${tests}")
target_link_libraries(wyvern_test_support_win PUBLIC wyvern_platform)

# The loopback HTTPS servers (cpp-httplib, header-only, on the same OpenSSL), the test signer and
# the main with the guard against writes outside a test's folders.
add_library(wyvern_test_support STATIC
  "${tests}/support/https_server.cpp" "${tests}/support/certificates.cpp" "${tests}/support/signer.cpp"
  "${tests}/support/pack_fixture.cpp"
  "${tests}/support/write_guard.cpp")
target_compile_definitions(wyvern_test_support PUBLIC CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(wyvern_test_support PUBLIC wyvern_test_support_win wyvern_files gmock
  OpenSSL::SSL PkgConfig::SODIUM ws2_32 wyvern_delayed_crypt32)
add_library(wyvern_test_main OBJECT "${tests}/main.cpp")
target_link_libraries(wyvern_test_main PUBLIC wyvern_test_support)

# wyvern_win_tests(<folder> <program> [<GoogleTest pattern>...]): the ctest entries of a test
# program, one a Wine start: <folder> for its tests, and, when tests/serial-tests.txt names tests
# of the folder, <folder>_alone for those, run alone. The tests of the patterns given (which
# entries of their own run) and those tests/wine-skips.txt names for the folder are in neither.
function(wyvern_win_tests folder program)
  wyvern_test_list("${tests}/wine-skips.txt" "${folder}" skipped)
  wyvern_test_list("${tests}/serial-tests.txt" "${folder}" alone)
  set(left_out ${ARGN} ${skipped})
  list(JOIN left_out ":" left_out_filter)
  set(not_here ${left_out} ${alone})
  set(args "")
  if(not_here)
    list(JOIN not_here ":" filter)
    set(args "--gtest_filter=-${filter}")
  endif()
  add_test(NAME ${folder} COMMAND ${program} ${args})
  if(alone)
    list(JOIN alone ":" filter)
    if(left_out)
      string(APPEND filter "-${left_out_filter}")
    endif()
    add_test(NAME ${folder}_alone COMMAND ${program} "--gtest_filter=${filter}")
    set_tests_properties(${folder}_alone PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# wyvern_win_test(<folder> [OWN_MAIN] DEPS ...): one test program of tests/<folder>/*.cpp (what
# builds for Windows) with the guarded main, or with the folder's own, and its ctest entries.
function(wyvern_win_test folder)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${tests}/${folder}/*.cpp")
  wyvern_select_platform_sources(sources)
  add_executable(test_${folder} ${sources})
  if(ARG_OWN_MAIN)
    target_link_libraries(test_${folder} PRIVATE ${ARG_DEPS} wyvern_test_support wyvern_builtin_config)
  else()
    target_link_libraries(test_${folder} PRIVATE ${ARG_DEPS} wyvern_test_main wyvern_builtin_config)
  endif()
  wyvern_win_tests(${folder} test_${folder})
endfunction()

file(GLOB platform_tests CONFIGURE_DEPENDS "${tests}/platform/*_win_test.cpp")
# The drive roots' bounded look, and threads nobody joins, run on Windows' threads too.
add_executable(test_platform ${platform_tests} "${tests}/platform/bounded_probe_test.cpp"
  "${tests}/platform/detached_thread_test.cpp")
target_link_libraries(test_platform PRIVATE wyvern_platform wyvern_builtin_config wyvern_test_support_win gmock)

file(GLOB records_tests CONFIGURE_DEPENDS "${tests}/records/*.cpp")
wyvern_select_platform_sources(records_tests)
add_executable(test_records ${records_tests})
target_link_libraries(test_records PRIVATE wyvern_records wyvern_builtin_config wyvern_test_support_win gmock_main)

file(GLOB status_tests CONFIGURE_DEPENDS "${tests}/status/*_win_test.cpp")
add_executable(test_status ${status_tests})
target_link_libraries(test_status PRIVATE wyvern_status wyvern_builtin_config gmock_main)

# One entry a program, but for the tests that run alone or in another language: each Wine start
# costs more than the tests themselves.
wyvern_win_tests(platform test_platform WindowsSpanish.*)
# Wine takes the user's language from the Unix locale: a Spanish one, made in the build folder
# from the locales package's sources, so the machine needs none generated.
set(spanish_locale "${CMAKE_BINARY_DIR}/locale")
add_custom_command(OUTPUT "${spanish_locale}/es_ES.UTF-8/LC_CTYPE"
  COMMAND localedef -i es_ES -f UTF-8 "${spanish_locale}/es_ES.UTF-8"
  COMMENT "Making the Spanish locale for Wine")
add_custom_target(wyvern_spanish_locale DEPENDS "${spanish_locale}/es_ES.UTF-8/LC_CTYPE")
add_dependencies(test_platform wyvern_spanish_locale)
add_test(NAME platform_spanish COMMAND test_platform --gtest_filter=WindowsSpanish.*)
set_tests_properties(platform_spanish PROPERTIES ENVIRONMENT "LOCPATH=${spanish_locale};LC_ALL=es_ES.UTF-8")
wyvern_win_tests(records test_records)
wyvern_win_tests(status test_status)
wyvern_win_test(files  DEPS wyvern_files)
# Its own program: the roots it adds must be in the store before the process builds its first chain.
wyvern_win_test(tls    DEPS wyvern_files)
wyvern_win_test(pack   DEPS wyvern_pack)
wyvern_win_test(update DEPS wyvern_update)

include(cmake/windows_kit.cmake)
include(cmake/windows_program.cmake)
include(cmake/windows_ui.cmake)
include(cmake/windows_standins.cmake)

# The bridges' tests start their fake executables as copies of the launcher stand-in.
target_sources(wyvern_test_support PRIVATE "${tests}/support/fake_exe.cpp" "${tests}/support/fake_exe_script_win.cpp"
  "${tests}/support/fake_bridges.cpp" "${tests}/support/bridge_world.cpp")
wyvern_win_test(prism  DEPS wyvern_prism)
wyvern_win_test(bridge DEPS wyvern_bridge)
wyvern_win_test(main   DEPS wyvern_main)
# The crash test is also the child it kills, so it has a main of its own.
wyvern_win_test(crash  OWN_MAIN DEPS wyvern_bridge)
foreach(folder prism bridge main crash)
  add_dependencies(test_${folder} wyvern-fake-launcher wyvern-fake-game)
endforeach()
