# cmake -DCOMPILER=... -DINCLUDE_DIR=... -DOUTPUT=.../zelvik.def -P export_definitions.cmake
#
# Writes zelvik.def from the export table in INCLUDE_DIR/zelvik_exports.h:
# one line "name@argument_bytes @ordinal" for each row, in the table's order.
# The table is read through the C compiler's preprocessor, so the file holds
# exactly the rows that the compiler sees when it builds zelvik.hpp and the
# tests.
foreach(variable COMPILER INCLUDE_DIR OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "export_definitions.cmake needs -D${variable}=...")
  endif()
endforeach()

# Each row becomes "export name argument_bytes ordinal". The preprocessor puts
# all of them on one line, which the pattern below takes apart again.
set(probe ${OUTPUT}.c)
file(WRITE ${probe} [[
#include "zelvik_exports.h"
#define ZELVIK_DEF_ROW(name, ordinal, argument_bytes) export name argument_bytes ordinal
ZELVIK_EXPORT_TABLE(ZELVIK_DEF_ROW)
]])
execute_process(COMMAND ${COMPILER} -E -P -I ${INCLUDE_DIR} ${probe}
  OUTPUT_VARIABLE expanded ERROR_VARIABLE problem RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "preprocessing the export table failed:\n${problem}")
endif()

set(row "export[ \t\n]+([A-Za-z_][A-Za-z0-9_]*)[ \t\n]+([0-9]+)[ \t\n]+([0-9]+)")
string(REGEX MATCHALL "${row}" rows "${expanded}")
# Whatever is left is a row of another shape: an error, not something to skip.
string(REGEX REPLACE "${row}" "" rest "${expanded}")
string(STRIP "${rest}" rest)
if(NOT rest STREQUAL "" OR NOT rows)
  message(FATAL_ERROR "the export table expands to something other than rows: ${expanded}")
endif()

set(definitions "LIBRARY zelvik.dll\nEXPORTS\n")
foreach(entry IN LISTS rows)
  string(REGEX REPLACE "${row}" "\\1@\\2 @\\3\n" line "${entry}")
  string(APPEND definitions "${line}")
endforeach()
file(WRITE ${OUTPUT} "${definitions}")
