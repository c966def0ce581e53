# Fails when a file of the kit's core (DIR, its host folders below it left out) includes
# anything but a standard header or one of our own headers outside the hosts: the core must
# build for every host, so no Qt, windows.h or other system header may creep in.
file(GLOB sources "${DIR}/*.hpp" "${DIR}/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "no sources in ${DIR}")
endif()
set(faults "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*(<[a-z_]+>|\"(kit|platform)/[a-z_]+\\.hpp\")")
      string(APPEND faults "\n  ${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "the kit's core includes a platform's header:${faults}")
endif()
