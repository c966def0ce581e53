# The Windows build: Debian has no Windows builds of Qt, curl, libsodium or OpenSSL, so only the
# platform layer, the records (which need nothing but header-only libraries) and the server list
# ping are built, with their tests, which run under Wine.
find_package(Threads REQUIRED)
add_compile_definitions(WIN32_LEAN_AND_MEAN UNICODE _UNICODE _WIN32_WINNT=0x0A00 FMT_HEADER_ONLY)
# Static, so Wine needs no MinGW runtime libraries beside the programs.
add_link_options(-static)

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

wyvern_library(platform DEPS Threads::Threads shell32 ole32 ntdll)
wyvern_library(records  DEPS wyvern_platform wyvern_host_headers)
wyvern_library(status   DEPS wyvern_records ws2_32)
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

file(GLOB platform_tests CONFIGURE_DEPENDS "${tests}/platform/*_win_test.cpp")
add_executable(test_platform ${platform_tests})
target_link_libraries(test_platform PRIVATE wyvern_platform wyvern_builtin_config wyvern_test_support_win gmock)

file(GLOB records_tests CONFIGURE_DEPENDS "${tests}/records/*.cpp")
wyvern_select_platform_sources(records_tests)
add_executable(test_records ${records_tests})
target_link_libraries(test_records PRIVATE wyvern_records wyvern_builtin_config wyvern_test_support_win gmock_main)

file(GLOB status_tests CONFIGURE_DEPENDS "${tests}/status/*_win_test.cpp")
add_executable(test_status ${status_tests})
target_link_libraries(test_status PRIVATE wyvern_status wyvern_builtin_config gmock_main)

# One test a program: each Wine start costs more than the tests themselves.
add_test(NAME platform COMMAND test_platform)
add_test(NAME records COMMAND test_records)
add_test(NAME status COMMAND test_status)

include(cmake/windows_kit.cmake)
include(cmake/windows_standins.cmake)
