# cmake -D OBJDUMP=<objdump> -D DLL=<korin_encrypt.dll> -P check_export_table.cmake
# Fails unless `objdump -p` lists exactly the eleven exports, in alphabetical
# order from ordinal 1, and the DLL imports no MinGW runtime DLL.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${status}")
endif()

set(expected compare decrypt decryptf encrypt encrypt_version encryptf pcompare pdecrypt
             pdecryptf pencrypt pencryptf)

# The name table: lines "[   0] compare" after "[Ordinal/Name Pointer] Table".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "no export name table in:\n${dump}")
endif()
string(SUBSTRING "${dump}" ${start} -1 table)
string(REGEX MATCH "Table\n([^\n]+\n)*" table "${table}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
set(names "")
set(index 0)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^\\[ *${index}\\] ([^ ]+)$")
    message(FATAL_ERROR "unexpected export entry \"${entry}\" at index ${index}")
  endif()
  list(APPEND names ${CMAKE_MATCH_1})
  math(EXPR index "${index} + 1")
endforeach()
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports: ${names}\nexpected: ${expected}")
endif()

if(NOT dump MATCHES "Ordinal Base[ \t]+1\n")
  message(FATAL_ERROR "the ordinal base is not 1")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(import IN LISTS imports)
  if(import MATCHES "lib(gcc|stdc\\+\\+|winpthread)")
    message(FATAL_ERROR "the DLL needs a MinGW runtime DLL: ${import}")
  endif()
endforeach()
list(JOIN names " " listed)
message(STATUS "exports: ${listed}; imports: ${imports}")
