# A source "name_win.cpp" stands in for "name.cpp" when building for Windows and is left out
# elsewhere; tests named "*_win_test.cpp" run only in the Windows build. The Windows build also
# leaves out the sources listed in WYVERN_POSIX_ONLY (paths below the project folder).
function(wyvern_select_platform_sources var)
  set(selected)
  foreach(source IN LISTS ${var})
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
    if(WIN32 AND relative IN_LIST WYVERN_POSIX_ONLY)
      continue()
    endif()
    if(source MATCHES "_win(_test)?\\.cpp$")
      if(WIN32)
        list(APPEND selected "${source}")
      endif()
    else()
      string(REGEX REPLACE "\\.cpp$" "_win.cpp" windows_source "${source}")
      if(NOT (WIN32 AND EXISTS "${windows_source}"))
        list(APPEND selected "${source}")
      endif()
    endif()
  endforeach()
  set(${var} ${selected} PARENT_SCOPE)
endfunction()

# wyvern_library(<folder> DEPS ...): a static library of src/<folder>/*.cpp named wyvern_<folder>
# with '/' turned into '_'. A folder with no sources yet gets an interface library, so that
# later folders can name it before it has code.
function(wyvern_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  string(REPLACE "/" "_" name "wyvern_${folder}")
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp")
  # The program's entry and the constants table go into each executable, not into a library.
  list(FILTER sources EXCLUDE REGEX ".*/(main_entry|builtin_config)\\.cpp$")
  wyvern_select_platform_sources(sources)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# wyvern_test(<folder> DEPS ...): one GoogleTest executable of tests/<folder>/*.cpp.
function(wyvern_test folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  string(REPLACE "/" "_" name "test_${folder}")
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  wyvern_select_platform_sources(sources)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} wyvern_test_main wyvern_test_support wyvern_builtin_config GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    # Qt makes its runtime folder on first use: keep it in the build tree, not in /tmp.
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "XDG_RUNTIME_DIR=set:${CMAKE_BINARY_DIR}/qt-runtime")
endfunction()
