# The program's Windows resources (src/main/windows): the icon made at build time by windres
# from the program's picture in assets/ (also Prism Launcher's instance icon), the version of
# the project and the application manifest (per-monitor DPI aware, runs as the invoking user).
enable_language(RC)
set(WYVERN_ICON_PNG "${PROJECT_SOURCE_DIR}/assets/program-icon.png")
# The picture's width and height, read from its PNG header: one byte each in the icon's
# directory, where 0 stands for 256.
file(READ "${WYVERN_ICON_PNG}" png_header LIMIT 24 HEX)
string(SUBSTRING "${png_header}" 32 8 png_width)
string(SUBSTRING "${png_header}" 40 8 png_height)
math(EXPR png_width "0x${png_width}")
math(EXPR png_height "0x${png_height}")
if(png_width GREATER 256 OR png_height GREATER 256)
  message(FATAL_ERROR "${WYVERN_ICON_PNG} is larger than an icon (256 x 256)")
endif()
math(EXPR WYVERN_ICON_SIZE_WORD "(${png_width} % 256) + (${png_height} % 256) * 256")
file(SIZE "${WYVERN_ICON_PNG}" WYVERN_ICON_BYTES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${WYVERN_ICON_PNG}")
set(WYVERN_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(WYVERN_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(WYVERN_MANIFEST "${CMAKE_BINARY_DIR}/generated/wyvernholme-launcher.manifest")
configure_file("${PROJECT_SOURCE_DIR}/src/main/windows/wyvernholme-launcher.manifest" "${WYVERN_MANIFEST}" @ONLY)
set(WYVERN_PROGRAM_RC "${CMAKE_BINARY_DIR}/generated/wyvernholme-launcher.rc")
configure_file("${PROJECT_SOURCE_DIR}/src/main/windows/wyvernholme-launcher.rc.in" "${WYVERN_PROGRAM_RC}" @ONLY)

# wyvern_program_resources(<target>): the program's resources in the executable.
function(wyvern_program_resources target)
  target_sources(${target} PRIVATE "${WYVERN_PROGRAM_RC}")
  set_source_files_properties("${WYVERN_PROGRAM_RC}" PROPERTIES OBJECT_DEPENDS "${WYVERN_ICON_PNG};${WYVERN_MANIFEST}")
endfunction()

# wyvern_program_entry(<target>): the program starts at src/main/windows/entry.cpp, which limits
# the DLL search to System32 before the C runtime starts.
function(wyvern_program_entry target)
  target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src/main/windows/entry.cpp")
  target_link_options(${target} PRIVATE -Wl,--entry=wyvern_entry)
endfunction()
