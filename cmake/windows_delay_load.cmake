# System libraries that are not on Windows' list of known DLLs are never imported at load time:
# the loader would look for them in the executable's folder first, before the program runs.
# They are delay-loaded instead, on first use, when the program's entry point has already
# limited the search to System32. Each delay-import library is made at configure time by
# dlltool from the functions of mingw-w64's own import library.
find_program(WYVERN_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
find_program(WYVERN_NM x86_64-w64-mingw32-nm REQUIRED)

# wyvern_delay_loaded(<name>): the target wyvern_delayed_<name> links <name>.dll delay-loaded.
function(wyvern_delay_loaded name)
  find_library(import_lib_${name} NAMES lib${name}.a REQUIRED)
  set(import_lib "${import_lib_${name}}")
  set(dir "${CMAKE_BINARY_DIR}/delay-load")
  set(delay_lib "${dir}/lib${name}_delayed.a")
  if(NOT EXISTS "${delay_lib}" OR "${import_lib}" IS_NEWER_THAN "${delay_lib}")
    file(MAKE_DIRECTORY "${dir}")
    execute_process(COMMAND "${WYVERN_NM}" --defined-only "${import_lib}"
      OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    # A function has a thunk (T) beside its import slot; data exports cannot be delay-loaded.
    string(REGEX MATCHALL "[0-9a-f]+ T [^\n]+" thunks "${symbols}")
    set(def "LIBRARY ${name}.dll\nEXPORTS\n")
    foreach(thunk IN LISTS thunks)
      string(REGEX REPLACE "^[0-9a-f]+ T " "" function "${thunk}")
      string(APPEND def "  ${function}\n")
    endforeach()
    file(WRITE "${dir}/${name}.def" "${def}")
    # dlltool leaves empty temporary files behind: they go to a folder of ours, removed after.
    set(scratch "${dir}/tmp-${name}")
    file(MAKE_DIRECTORY "${scratch}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${scratch}"
      "${WYVERN_DLLTOOL}" --def "${dir}/${name}.def" --dllname "${name}.dll"
      --output-delaylib "${delay_lib}.tmp" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${scratch}")
    file(RENAME "${delay_lib}.tmp" "${delay_lib}")
  endif()
  add_library(wyvern_delayed_${name} STATIC IMPORTED GLOBAL)
  set_target_properties(wyvern_delayed_${name} PROPERTIES IMPORTED_LOCATION "${delay_lib}")
endfunction()
