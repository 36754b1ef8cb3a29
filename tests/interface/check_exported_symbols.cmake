# Checks that a shared library's dynamic symbol table defines exactly the
# expected names: by default the library's eleven entry points, or those of a
# module that carries the library inside it.
# Run with -DNM=<nm> -DLIBRARY=<path> [-DEXPECTED=<name;name...>].
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(defined "")
foreach(line IN LISTS lines)
  # Address, type, name; versioned names carry an "@" suffix.
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^@ ]+)")
    list(APPEND defined ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT defined)
if(NOT DEFINED EXPECTED)
  set(EXPECTED compare decrypt decryptf encrypt encrypt_version encryptf
               pcompare pdecrypt pdecryptf pencrypt pencryptf)
endif()
list(SORT EXPECTED)
if(NOT defined STREQUAL EXPECTED)
  message(FATAL_ERROR "exported: ${defined}\nexpected: ${EXPECTED}")
endif()
message(STATUS "exactly the expected symbols are exported")
