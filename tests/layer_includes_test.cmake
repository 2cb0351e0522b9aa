# SPDX-License-Identifier: MIT
# layer_includes.cmake run on scratch trees: it passes a tree whose files
# include only their own layer, those below it and the system's headers,
# and fails one that has, for every pair of layers where one may not
# include the other, one include that does, reporting each of those and
# nothing else. The forbidden includes take both forms, "..." and <...>,
# and one is named from the including file's own folder.
# Run as: cmake -DCHECKER=<layer_includes.cmake> -DOUTPUT_DIR=<scratch> -P layer_includes_test.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var CHECKER OUTPUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "layer_includes_test.cmake needs -D${var}=...")
  endif()
endforeach()

# A header in every layer, which the files below include.
set(headers check/findings.h merge/grid.h recordio/transfer/unit_files.h recordio/run/run_error.h
    recordio/conversion/decode_fixed.h recordio/os_calls.h)
# Files that include only what they may, in either form: "file|line".
set(sound
    "check/table_check.cpp|#include \"merge/grid.h\""
    "check/table_check.cpp|#include <recordio/run/run_error.h>"
    "check/table_check.cpp|#include <string>"
    "merge/grid.cpp|#include \"recordio/transfer/unit_files.h\""
    "merge/grid.cpp|#include \"grid.h\""
    "recordio/transfer/record_input.cpp|#include <recordio/run/run_error.h>"
    "recordio/transfer/record_input.cpp|#include \"recordio/os_calls.h\""
    "recordio/run/traceback.cpp|#include \"recordio/os_calls.h\""
    "recordio/run/traceback.cpp|#include <vector>"
    "recordio/conversion/format_fixed.cpp|#include \"recordio/conversion/decode_fixed.h\""
    "recordio/os_calls.cpp|#include \"recordio/os_calls.h\"")
# One forbidden include for every pair of layers: "file|line|what it names".
set(forbidden
    "merge/grid.cpp|#include \"check/findings.h\"|check/findings.h"
    "recordio/transfer/record_input.cpp|#include <merge/grid.h>|merge/grid.h"
    "recordio/transfer/record_input.cpp|#include \"check/findings.h\"|check/findings.h"
    "recordio/run/traceback.cpp|#include \"recordio/transfer/unit_files.h\"|recordio/transfer/unit_files.h"
    "recordio/run/traceback.cpp|#  include \"merge/grid.h\"|merge/grid.h"
    "recordio/run/traceback.cpp|#include <check/findings.h>|check/findings.h"
    "recordio/conversion/format_fixed.h|#include <recordio/transfer/unit_files.h>|recordio/transfer/unit_files.h"
    "recordio/conversion/format_fixed.cpp|#include \"../run/run_error.h\"|recordio/run/run_error.h"
    "recordio/conversion/format_fixed.cpp|#include \"recordio/os_calls.h\"|recordio/os_calls.h"
    "recordio/conversion/format_fixed.cpp|#include \"merge/grid.h\"|merge/grid.h"
    "recordio/conversion/format_fixed.cpp|#include \"check/findings.h\"|check/findings.h"
    "recordio/os_calls.cpp|#include \"recordio/transfer/unit_files.h\"|recordio/transfer/unit_files.h"
    "recordio/os_calls.cpp|#include <recordio/run/run_error.h>|recordio/run/run_error.h"
    "recordio/os_calls.cpp|#include \"recordio/conversion/decode_fixed.h\"|recordio/conversion/decode_fixed.h"
    "recordio/os_calls.cpp|#include \"merge/grid.h\"|merge/grid.h"
    "recordio/os_calls.cpp|#include <check/findings.h>|check/findings.h")

# A tree of the headers and of the entries' lines, each in its file.
function(write_tree dir)
  file(REMOVE_RECURSE ${dir})
  foreach(header IN LISTS headers)
    file(WRITE ${dir}/src/${header} "#pragma once\n")
  endforeach()
  foreach(entry IN LISTS ARGN)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 line)
    file(APPEND ${dir}/src/${name} "${line}\n")
  endforeach()
endfunction()

function(run_checker dir result_var output_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${dir} -P ${CHECKER}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

write_tree(${OUTPUT_DIR}/sound ${sound})
run_checker(${OUTPUT_DIR}/sound result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "layer_includes refused a tree that keeps its layers:\n${output}")
endif()

write_tree(${OUTPUT_DIR}/faulty ${sound} ${forbidden})
run_checker(${OUTPUT_DIR}/faulty result output)
if(result EQUAL 0)
  message(FATAL_ERROR "layer_includes passed a tree with forbidden includes:\n${output}")
endif()
# CMake wraps a message's lines; a report is found in the output with its
# blanks and line breaks made one blank each.
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
set(missed "")
foreach(entry IN LISTS forbidden)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 2 named)
  string(FIND "${flat}" "src/${name} includes ${named}," at)
  if(at EQUAL -1)
    string(APPEND missed "  src/${name} including ${named}\n")
  endif()
endforeach()
# Nothing more: one report for each forbidden include, none for the rest.
string(REGEX MATCHALL "src/[^ ]* includes [^ ]*, which lies above" reports "${flat}")
list(LENGTH reports reported)
list(LENGTH forbidden expected)
if(NOT reported EQUAL expected)
  string(APPEND missed "  ${reported} reports for ${expected} forbidden includes\n")
endif()
if(NOT missed STREQUAL "")
  message(FATAL_ERROR "layer_includes did not report these includes as it should:\n${missed}Its output:\n${output}")
endif()
message(STATUS "layer_includes passes a sound tree and names every forbidden include of a faulty one")
