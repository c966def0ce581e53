# Compiles the window's pictures into the program as constant byte arrays.
#
# Included by CMakeLists.txt: wyvern_embed_assets(<target>) adds the generated source to the
# target. Run with -P (by the build), it writes that source from the files under ASSETS_DIR.

set(WYVERN_ASSET_PATHS
  logo.png
  icons/prism.png icons/official.png icons/curseforge.png icons/smp.png icons/rpg.png
  icons/news.png icons/settings.png icons/folder.png icons/sync.png icons/trash.png)

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" paths "${PATHS}")
  set(arrays "")
  set(table "")
  set(i 0)
  foreach(path IN LISTS paths)
    file(READ "${ASSETS_DIR}/${path}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "alignas(8) const std::uint8_t asset_${i}[] = {${bytes}};\n")
    string(APPEND table "    {\"${path}\", std::span<const std::uint8_t>(asset_${i}, sizeof asset_${i})},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from assets/ by tools/assets/embed_assets.cmake; do not edit.\n"
    "#include \"ui/assets.hpp\"\n\n"
    "namespace wyvern::ui::embedded {\nnamespace {\n${arrays}}  // namespace\n\n"
    "const std::array<EmbeddedFile, ${i}> files = {{\n${table}}};\n\n"
    "}  // namespace wyvern::ui::embedded\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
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
