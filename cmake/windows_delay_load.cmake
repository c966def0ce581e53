# System libraries that are not on Windows' list of known DLLs are never imported at load time:
# the loader would look for them in the executable's folder first, before the program runs.
# They are delay-loaded instead, on first use, when the program's entry point has already
# limited the search to System32. Each delay-import library is made at configure time by
# dlltool from the functions of mingw-w64's own import library, and made again whenever that
# list of functions or dlltool itself differs from what made it (a stamp beside it, written
# last, says both); a newer file of either makes the next build configure again.
find_program(WYVERN_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
find_program(WYVERN_NM x86_64-w64-mingw32-nm REQUIRED)
execute_process(COMMAND "${WYVERN_DLLTOOL}" --version OUTPUT_VARIABLE wyvern_dlltool_version
  COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^[^\n]*" wyvern_dlltool_version "${wyvern_dlltool_version}")

# wyvern_delay_loaded(<name>): the target wyvern_delayed_<name> links <name>.dll delay-loaded.
function(wyvern_delay_loaded name)
  find_library(import_lib_${name} NAMES lib${name}.a REQUIRED)
  set(import_lib "${import_lib_${name}}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${import_lib}" "${WYVERN_DLLTOOL}")
  execute_process(COMMAND "${WYVERN_NM}" --defined-only "${import_lib}"
    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  # A function has a thunk (T) beside its import slot; data exports cannot be delay-loaded.
  string(REGEX MATCHALL "[0-9a-f]+ T [^\n]+" thunks "${symbols}")
  set(def "LIBRARY ${name}.dll\nEXPORTS\n")
  foreach(thunk IN LISTS thunks)
    string(REGEX REPLACE "^[0-9a-f]+ T " "" function "${thunk}")
    string(APPEND def "  ${function}\n")
  endforeach()

  set(dir "${CMAKE_BINARY_DIR}/delay-load")
  set(delay_lib "${dir}/lib${name}_delayed.a")
  set(stamp "${delay_lib}.stamp")
  set(made_by "; ${WYVERN_DLLTOOL}: ${wyvern_dlltool_version}\n${def}")
  set(made "")
  if(EXISTS "${delay_lib}" AND EXISTS "${stamp}")
    file(READ "${stamp}" made)
  endif()
  if(NOT made STREQUAL made_by)
    file(REMOVE "${stamp}")
    file(MAKE_DIRECTORY "${dir}")
    file(WRITE "${dir}/${name}.def" "${def}")
    # dlltool leaves empty temporary files behind: they go to a folder of ours, removed after.
    set(scratch "${dir}/tmp-${name}")
    file(MAKE_DIRECTORY "${scratch}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${scratch}"
      "${WYVERN_DLLTOOL}" --def "${dir}/${name}.def" --dllname "${name}.dll"
      --output-delaylib "${delay_lib}.tmp" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${scratch}")
    file(RENAME "${delay_lib}.tmp" "${delay_lib}")
    file(WRITE "${stamp}" "${made_by}")
  endif()
  add_library(wyvern_delayed_${name} STATIC IMPORTED GLOBAL)
  set_target_properties(wyvern_delayed_${name} PROPERTIES IMPORTED_LOCATION "${delay_lib}")
endfunction()
