cmake_minimum_required(VERSION 3.25)
# Checks the PE headers of the executables we ship, as objdump reads them:
#
#   cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DCHECK=<check> -DEXECUTABLES=<a.exe|b.exe> -P executable_headers.cmake
#
# load_time_imports: every DLL imported at load time is a known DLL. The loader resolves
# load-time imports before the program runs, from the executable's folder first unless the DLL
# is known, so anything else is loaded on demand from System32 (see src/main/windows/entry.cpp).
# terminal_server_aware: the optional header has IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE
# (0x8000); without it a Remote Desktop host answers the program a per-user Windows folder, which
# holds none of the system's programs.
#
# The known DLLs of 64-bit Windows 10: the values of the registry key
# HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs, which
# Microsoft's "Dynamic-link library search order" documents (names only; the wow64 and ARM
# emulation entries are left out, nothing of ours imports them).
set(known_dlls
  advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll difxapi.dll gdi32.dll gdiplus.dll
  imagehlp.dll imm32.dll kernel32.dll msctf.dll msvcrt.dll normaliz.dll nsi.dll ole32.dll
  oleaut32.dll psapi.dll rpcrt4.dll sechost.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll
  user32.dll wldap32.dll ws2_32.dll)
# Not a value of that key, but mapped into every process by the system before any other module,
# so an import of it is always the loaded one (the same page: "loaded-module list").
list(APPEND known_dlls ntdll.dll)

if(NOT OBJDUMP OR NOT EXECUTABLES OR NOT CHECK MATCHES "^(load_time_imports|terminal_server_aware)$")
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=... -DCHECK=load_time_imports|terminal_server_aware "
    "-DEXECUTABLES=a.exe|b.exe -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

function(check_load_time_imports exe headers)
  # The load-time import table only; the delay-import table, if listed, comes after it.
  string(FIND "${headers}" "The Import Tables" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${exe}: no import table in the output of ${OBJDUMP} -p")
  endif()
  string(SUBSTRING "${headers}" ${start} -1 imports)
  string(FIND "${imports}" "Delay Import" delay_start)
  if(NOT delay_start EQUAL -1)
    string(SUBSTRING "${imports}" 0 ${delay_start} imports)
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" names "${imports}")
  if(NOT names)
    message(FATAL_ERROR "${exe}: no imported DLL found")
  endif()
  foreach(line IN LISTS names)
    string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST known_dlls)
      string(APPEND failures "  ${exe}: ${dll} is not a known DLL\n")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

function(check_terminal_server_aware exe headers)
  if(NOT headers MATCHES "DllCharacteristics[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "${exe}: no DllCharacteristics in the output of ${OBJDUMP} -p")
  endif()
  math(EXPR aware "0x${CMAKE_MATCH_1} & 0x8000")
  if(aware EQUAL 0)
    string(APPEND failures "  ${exe}: DllCharacteristics ${CMAKE_MATCH_1} lacks terminal-server awareness\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" executables "${EXECUTABLES}")
set(failures "")
foreach(exe IN LISTS executables)
  execute_process(COMMAND "${OBJDUMP}" -p "${exe}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${exe} failed")
  endif()
  cmake_language(CALL "check_${CHECK}" "${exe}" "${headers}")
endforeach()
if(failures)
  message(FATAL_ERROR "${CHECK}:\n${failures}")
endif()
