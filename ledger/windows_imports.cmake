# cmake -DOBJDUMP=... -DEXE=... -P windows_imports.cmake
#
# Fails unless the Windows program EXE imports from KERNEL32.dll and
# msvcrt.dll alone: SQLite compiled into it must not bring in another DLL.
execute_process(COMMAND ${OBJDUMP} -p ${EXE}
  OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
set(dlls)
foreach(line IN LISTS lines)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll)
  list(APPEND dlls ${dll})
endforeach()
list(SORT dlls)
if(NOT dlls STREQUAL "kernel32.dll;msvcrt.dll")
  message(FATAL_ERROR "${EXE} imports ${dlls}, not kernel32.dll and "
    "msvcrt.dll alone")
endif()
message(STATUS "${EXE} imports ${dlls}")
