# The sandbox build's constants (the Linux and the Windows tree): three loopback ports, the CA
# the test servers' certificates are signed by, and the table that names them.

# Three consecutive loopback ports: pack host, release host (and Fabric metadata), game server.
# The default depends on the build folder, so two build folders on one machine do not collide.
string(MD5 _wyvern_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_wyvern_build_hash}" 0 4 _wyvern_build_hash)
math(EXPR _wyvern_port_base "20000 + (0x${_wyvern_build_hash} % 4000) * 3")
set(WYVERN_SANDBOX_PORT_BASE ${_wyvern_port_base} CACHE STRING
    "First of the three loopback ports of the sandbox (pack host, release host, game server)")
math(EXPR _wyvern_release_port "${WYVERN_SANDBOX_PORT_BASE} + 1")
math(EXPR _wyvern_game_port "${WYVERN_SANDBOX_PORT_BASE} + 2")

# The sandbox CA, made once per build folder. Test material: its key never leaves the build folder.
find_program(WYVERN_OPENSSL openssl REQUIRED)
# The Windows tree takes the Linux tree's folder (and its ports), whose test servers its build meets.
set(WYVERN_SANDBOX_DIR "${CMAKE_BINARY_DIR}/sandbox" CACHE PATH "Where the sandbox CA is made")
set(WYVERN_SANDBOX_CA_FILE "${WYVERN_SANDBOX_DIR}/ca.pem")
set(WYVERN_SANDBOX_CA_KEY "${WYVERN_SANDBOX_DIR}/ca.key")
if(WYVERN_SANDBOX_DIR STREQUAL "${CMAKE_BINARY_DIR}/sandbox")
  add_custom_command(
    OUTPUT "${WYVERN_SANDBOX_CA_FILE}" "${WYVERN_SANDBOX_CA_KEY}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${WYVERN_SANDBOX_DIR}"
    COMMAND "${WYVERN_OPENSSL}" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
            -keyout "${WYVERN_SANDBOX_CA_KEY}" -out "${WYVERN_SANDBOX_CA_FILE}" -days 3650
            -subj "/CN=Wyvernholme Sandbox CA" -addext "basicConstraints=critical,CA:TRUE"
            -addext "keyUsage=critical,keyCertSign,cRLSign"
    COMMENT "Making the sandbox CA"
    VERBATIM)
  add_custom_target(wyvern_sandbox_ca DEPENDS "${WYVERN_SANDBOX_CA_FILE}" "${WYVERN_SANDBOX_CA_KEY}")
else()
  # Another tree's CA: that tree makes it (scripts/test-windows builds its wyvern_sandbox_ca first).
  add_custom_target(wyvern_sandbox_ca)
endif()

# Under Wine the Linux folders are on drive Z:.
set(_wyvern_ca_path_prefix "")
if(WIN32)
  set(_wyvern_ca_path_prefix "Z:")
endif()
add_library(wyvern_sandbox_config OBJECT "${CMAKE_CURRENT_LIST_DIR}/sandbox_config.cpp")
target_include_directories(wyvern_sandbox_config PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_compile_definitions(wyvern_sandbox_config PRIVATE
  WYVERN_SANDBOX_PACK_PORT=${WYVERN_SANDBOX_PORT_BASE}
  WYVERN_SANDBOX_RELEASE_PORT=${_wyvern_release_port}
  WYVERN_SANDBOX_GAME_PORT=${_wyvern_game_port}
  WYVERN_SANDBOX_CA_FILE="${_wyvern_ca_path_prefix}${WYVERN_SANDBOX_CA_FILE}")
add_dependencies(wyvern_sandbox_config wyvern_sandbox_ca)
