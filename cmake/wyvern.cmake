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
  set(filter "")
  if(WYVERN_SANITIZE STREQUAL "thread")
    # The thread build runs only the tests of threads that tests/sanitizers/thread-tests.txt lists.
    wyvern_thread_test_filter("${folder}" ${name} filter)
    if(NOT filter)
      return()
    endif()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} wyvern_test_main wyvern_test_support wyvern_builtin_config GTest::gmock)
  wyvern_sanitizer_options(${name})
  set(discover_args DISCOVERY_TIMEOUT 60)
  if(filter)
    list(APPEND discover_args TEST_FILTER "${filter}")
  endif()
  gtest_discover_tests(${name} ${discover_args}
    # Qt makes its runtime folder on first use: keep it in the build tree, not in /tmp.
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "XDG_RUNTIME_DIR=set:${CMAKE_BINARY_DIR}/qt-runtime")
  # The tests are known only once the program is built, so those that tests/serial-tests.txt
  # names are marked by a script that ctest reads after the discovered ones, each if discovered.
  wyvern_test_list("${PROJECT_SOURCE_DIR}/tests/serial-tests.txt" "${folder}" alone)
  if(alone)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_alone.cmake")
    file(CONFIGURE OUTPUT "${script}" @ONLY CONTENT [[
foreach(test @alone@)
  list(FIND @name@_TESTS "${test}" index)
  if(NOT index EQUAL -1)
    set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
]])
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

# The second words of the lines of a test list file (tests/sanitizers/thread-tests.txt,
# tests/wine-skips.txt, tests/serial-tests.txt) whose first word is `folder`, in order; '#' starts
# a comment line.
function(wyvern_test_list list_file folder out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
  file(STRINGS "${list_file}" lines REGEX "^[^#]")
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ \t]+)[ \t]+([^ \t]+)" AND CMAKE_MATCH_1 STREQUAL folder)
      list(APPEND found "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The thread tree builds only the test programs that tests/sanitizers/thread-tests.txt names, and
# what they start: this target (scripts/test builds it there) depends on each of them.
if(WYVERN_SANITIZE STREQUAL "thread")
  add_custom_target(wyvern_thread_tests)
endif()

# The GoogleTest filter tests/sanitizers/thread-tests.txt gives a test folder, whose test program
# is `target`; empty when the folder is not listed.
function(wyvern_thread_test_filter folder target out)
  wyvern_test_list("${PROJECT_SOURCE_DIR}/tests/sanitizers/thread-tests.txt" "${folder}" found)
  if(found)
    list(GET found -1 found)
    add_dependencies(wyvern_thread_tests ${target})
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Definitions that name a path of this clone or of its build go on the few sources that read
# them, never on a whole target: every other source then compiles to the same command in any
# clone, which the compiler cache needs to serve it to another clone. They are properties of
# those sources in the folder where `target` was made, so every target of that folder that
# compiles one of them gets them too: one call a folder.
#   wyvern_source_definitions(<target> SOURCES <absolute paths> DEFINITIONS <NAME="value">...)
function(wyvern_source_definitions target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINITIONS" ${ARGN})
  set_property(SOURCE ${ARG_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS
    ${ARG_DEFINITIONS})
endfunction()

# A test program of a sanitizer build reads its options and suppressions from tests/sanitizers.
function(wyvern_sanitizer_options target)
  if(WYVERN_SANITIZE)
    set(options "${PROJECT_SOURCE_DIR}/tests/sanitizers/options.cpp")
    target_sources(${target} PRIVATE "${options}")
    # Set once for every program of the folder that builds it.
    get_property(set SOURCE "${options}" TARGET_DIRECTORY ${target} PROPERTY COMPILE_DEFINITIONS)
    if(NOT set)
      wyvern_source_definitions(${target} SOURCES "${options}"
        DEFINITIONS WYVERN_SANITIZER_DIR="${PROJECT_SOURCE_DIR}/tests/sanitizers")
    endif()
  endif()
endfunction()
