# cmake -D READELF=<readelf> -D LIBRARY=<libkorin_encrypt.so> -P check_hardening.cmake
# cmake -D READELF=<readelf> -D PROGRAM=<korin-encrypt> [-D CHECKED_CALLS=OFF]
#       -P check_hardening.cmake
# cmake -D OBJDUMP=<objdump> -D DLL=<korin_encrypt.dll> [-D WIDE=ON] -P check_hardening.cmake
# Fails unless the built library or program carries its hardening. Linux (the
# shared library, or the program, an executable or a PIE alike): a GNU_RELRO
# segment and BIND_NOW in the dynamic section (full RELRO), the stack
# protector's failure handler and checked (_chk) functions among its imports
# (unless CHECKED_CALLS=OFF, for a file none of whose calls the C library's
# headers turn into checked ones).
# Windows: ASLR and DEP flags in the DLL characteristics (HIGH_ENTROPY_VA for
# 64-bit DLLs, WIDE=ON).
function(run_tool output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${status}")
  endif()
  set(${output} "${dump}" PARENT_SCOPE)
endfunction()

function(require dump pattern what)
  if(NOT dump MATCHES "${pattern}")
    message(FATAL_ERROR "missing: ${what}")
  endif()
endfunction()

if(DEFINED LIBRARY)
  set(elf ${LIBRARY})
elseif(DEFINED PROGRAM)
  set(elf ${PROGRAM})
endif()

if(DEFINED elf)
  run_tool(segments ${READELF} --program-headers --wide ${elf})
  require("${segments}" "GNU_RELRO" "a GNU_RELRO segment (-z relro)")
  run_tool(dynamic ${READELF} --dynamic --wide ${elf})
  require("${dynamic}" "\\(BIND_NOW\\)|\\(FLAGS\\)[^\n]*BIND_NOW|\\(FLAGS_1\\)[^\n]*NOW"
          "BIND_NOW in the dynamic section (-z now)")
  run_tool(symbols ${READELF} --dyn-syms --wide ${elf})
  require("${symbols}" "UND[^\n]*__stack_chk_fail" "__stack_chk_fail (-fstack-protector-strong)")
  if(NOT DEFINED CHECKED_CALLS OR CHECKED_CALLS)
    # A name ending in _chk (__memcpy_chk, __fprintf_chk), which __stack_chk_fail is not.
    require("${symbols}" "UND[^\n]*__[a-z0-9_]+_chk[@ \t\n]"
            "a checked function (-D_FORTIFY_SOURCE=2)")
    message(STATUS "full RELRO, stack protector and checked functions in ${elf}")
  else()
    message(STATUS "full RELRO and stack protector in ${elf}")
  endif()
else()
  run_tool(headers ${OBJDUMP} -p ${DLL})
  set(flags DYNAMIC_BASE NX_COMPAT)
  if(WIDE)
    list(APPEND flags HIGH_ENTROPY_VA)
  endif()
  foreach(flag IN LISTS flags)
    require("${headers}" "DllCharacteristics[^\n]*\n([ \t]+[A-Z_]+\n)*[ \t]+${flag}\n"
            "${flag} in the DLL characteristics")
  endforeach()
  message(STATUS "${flags} in ${DLL}")
endif()
