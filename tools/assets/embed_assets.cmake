# Compiles pictures into the program as constant byte arrays.
#
# Included by the build: wyvern_embed_assets(<target>) adds the window's pictures to the target
# as a generated source; wyvern_embed_picture(<target> <file> <name>) makes the bytes of one file
# includable as "<name>.inc" (a list of byte values) in the target's sources. Run with -P (by the
# build), it writes those files.

set(WYVERN_ASSET_PATHS
  logo.png
  icons/prism.png icons/official.png icons/curseforge.png icons/smp.png icons/rpg.png
  icons/news.png icons/settings.png icons/folder.png icons/sync.png icons/trash.png)

# The bytes of `file` as C initialisers ("0x89,0x50,...,").
function(wyvern_byte_list file out)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# Written aside and renamed, so a stopped build leaves no half file that looks up to date.
function(wyvern_write_generated path text)
  file(WRITE "${path}.tmp" "${text}")
  file(RENAME "${path}.tmp" "${path}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(DEFINED PICTURE)
    wyvern_byte_list("${PICTURE}" bytes)
    cmake_path(GET PICTURE FILENAME picture_name)
    wyvern_write_generated("${OUTPUT}" "// Generated from ${picture_name} by tools/assets/embed_assets.cmake; do not edit.\n${bytes}\n")
    return()
  endif()
  string(REPLACE "|" ";" paths "${PATHS}")
  set(arrays "")
  set(table "")
  set(i 0)
  foreach(path IN LISTS paths)
    wyvern_byte_list("${ASSETS_DIR}/${path}" bytes)
    string(APPEND arrays "alignas(8) const std::uint8_t asset_${i}[] = {${bytes}};\n")
    string(APPEND table "    {\"${path}\", std::span<const std::uint8_t>(asset_${i}, sizeof asset_${i})},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  string(CONCAT text
    "// Generated from assets/ by tools/assets/embed_assets.cmake; do not edit.\n"
    "#include \"ui/assets.hpp\"\n\n"
    "namespace wyvern::ui::embedded {\nnamespace {\n${arrays}}  // namespace\n\n"
    "const std::array<EmbeddedFile, ${i}> files = {{\n${table}}};\n\n"
    "}  // namespace wyvern::ui::embedded\n")
  wyvern_write_generated("${OUTPUT}" "${text}")
  return()
endif()

function(wyvern_embed_assets target)
  set(out "${CMAKE_BINARY_DIR}/generated/embedded_assets_data.cpp")
  set(inputs "")
  foreach(path IN LISTS WYVERN_ASSET_PATHS)
    list(APPEND inputs "${PROJECT_SOURCE_DIR}/assets/${path}")
  endforeach()
  string(REPLACE ";" "|" joined "${WYVERN_ASSET_PATHS}")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DASSETS_DIR=${PROJECT_SOURCE_DIR}/assets" "-DOUTPUT=${out}" "-DPATHS=${joined}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS ${inputs} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Embedding the window's pictures"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

function(wyvern_embed_picture target picture name)
  set(dir "${CMAKE_BINARY_DIR}/generated/embedded")
  set(out "${dir}/${name}.inc")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND "${CMAKE_COMMAND}" "-DPICTURE=${picture}" "-DOUTPUT=${out}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS "${picture}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Embedding ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
  target_include_directories(${target} PRIVATE "${dir}")
endfunction()
