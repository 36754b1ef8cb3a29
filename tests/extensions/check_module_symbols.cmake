# Checks that a database extension module defines exactly its own entry
# points in its dynamic symbol table: the library inside it stays hidden, so
# none of its names can clash with the host's or another module's.
# Run with -DNM=<nm> -DMODULE=<path> "-DEXPECTED=<name;name...>".
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(defined "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^@ ]+)")
    list(APPEND defined ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT defined)
list(SORT EXPECTED)
if(NOT defined STREQUAL EXPECTED)
  message(FATAL_ERROR "exported: ${defined}\nexpected: ${EXPECTED}")
endif()
message(STATUS "${MODULE} exports its entry points only")
