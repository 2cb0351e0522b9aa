# SPDX-License-Identifier: MIT
# Checks the sample tables with opacity_check, runs opacity_merge on them and
# checks its result; says where both programs and the result are.
#
# Called by the run-sample target as
#   cmake -DPROGRAM=<opacity_merge> -DCHECKER=<opacity_check> -DEXAMPLES=<examples dir>
#         -DWORKDIR=<scratch dir> -P run-sample.cmake
# The program is pointed at the tables through FORT11..FORT15 and writes its
# merged table into WORKDIR through FORT2, so nothing is written into the
# source tree. The run fails when the program fails or when its result
# differs from the committed examples/merged.dat.
foreach(var PROGRAM CHECKER EXAMPLES WORKDIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "run-sample.cmake needs -D${var}=...")
  endif()
endforeach()

get_filename_component(PROGRAM "${PROGRAM}" ABSOLUTE)
get_filename_component(CHECKER "${CHECKER}" ABSOLUTE)
get_filename_component(EXAMPLES "${EXAMPLES}" ABSOLUTE)
get_filename_component(WORKDIR "${WORKDIR}" ABSOLUTE)
file(MAKE_DIRECTORY "${WORKDIR}")
set(result "${WORKDIR}/merged.dat")
file(REMOVE "${result}")

set(tables v0kms.dat v1kms.dat v2kms.dat v4kms.dat v8kms.dat)
set(unit 11)
set(env_args)
foreach(table ${tables})
  list(APPEND env_args "FORT${unit}=${EXAMPLES}/${table}")
  math(EXPR unit "${unit} + 1")
endforeach()
list(APPEND env_args "FORT2=${result}")

# Runs a program on the units' files; any status but 0 ends the run.
function(run_on_units program name)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env_args} "${program}"
    WORKING_DIRECTORY "${WORKDIR}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${name} ended with status ${status}:\n${out}${err}")
  endif()
endfunction()

# The sample tables are sound and in unit order: the checker finds nothing.
run_on_units("${CHECKER}" opacity_check)
run_on_units("${PROGRAM}" opacity_merge)

if(NOT EXISTS "${result}")
  message(FATAL_ERROR "opacity_merge ended with status 0 but wrote no ${result}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E compare_files "${result}" "${EXAMPLES}/merged.dat"
  RESULT_VARIABLE differs)
if(NOT differs STREQUAL "0")
  message(FATAL_ERROR "The merged table ${result} differs from ${EXAMPLES}/merged.dat")
endif()

message(STATUS "Checked and merged the five sample tables; the result is ${result} (it matches examples/merged.dat)")
message(STATUS "The merge is ${PROGRAM}")
message(STATUS "The checker is ${CHECKER}")
