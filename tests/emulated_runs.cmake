# SPDX-License-Identifier: MIT
# The cross-built programs run under the emulator as a user runs them:
# the sample merge gives examples/merged.dat byte for byte; a missing table
# is error 29 with a traceback whose frames have their Line and Source;
# opacity_check finds nothing in the samples (0) and an error in a table
# that ends early (2). The tests that start the programs as children skip
# under the emulator; this is the check that the programs themselves work
# on the target.
# Run as: cmake -DEMULATOR=<emulator and its arguments, |-separated> -DMERGE=<opacity_merge>
#               -DCHECK=<opacity_check> -DEXAMPLES=<examples dir> -DWORKDIR=<scratch dir>
#               -P emulated_runs.cmake
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
set(faults 0)
macro(fault)
  message(SEND_ERROR ${ARGN})
  math(EXPR faults "${faults} + 1")
endmacro()

# Runs program under the emulator in WORKDIR with the sample tables on
# units 11 to 15, table 3 replaced by the third argument when given, and
# the merged table in WORKDIR/merged.dat.
function(run program)
  set(env FORT11=${EXAMPLES}/v0kms.dat FORT12=${EXAMPLES}/v1kms.dat FORT13=${EXAMPLES}/v2kms.dat
          FORT14=${EXAMPLES}/v4kms.dat FORT15=${EXAMPLES}/v8kms.dat FORT2=${WORKDIR}/merged.dat)
  if(ARGC GREATER 1)
    list(TRANSFORM env REPLACE "^FORT13=.*" "FORT13=${ARGV1}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=FORT0 ${env} ${EMULATOR} ${program} ${ARGN}
                  WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 60)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

run(${MERGE})
if(NOT status EQUAL 0)
  fault("the sample merge ended with ${status}:\n${err}")
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORKDIR}/merged.dat ${EXAMPLES}/merged.dat
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    fault("the sample merge differs from examples/merged.dat")
  endif()
endif()

run(${MERGE} ${WORKDIR}/missing.dat)
if(NOT status EQUAL 29 OR NOT err MATCHES "recio: severe \\(29\\): file not found, unit 13, file ${WORKDIR}/missing.dat\n")
  fault("a missing third table ended with ${status}, not 29 and its diagnostic:\n${err}")
endif()
# Every routine of the run, from the error's report down to main, with its
# line and its source file's name.
foreach(frame raiseRunError unit_files.cpp readInputTable main)
  if(frame MATCHES "\\.cpp$")
    set(pattern "\nopacity_merge +[0-9A-F]+ +[A-Za-z_]+ +[0-9]+  ${frame}")
  else()
    set(pattern "\nopacity_merge +[0-9A-F]+ +${frame} +[0-9]+  [a-z_]+\\.(cpp|h) *\n")
  endif()
  if(NOT err MATCHES "${pattern}")
    fault("the traceback has no frame of ${frame} with its Line and Source:\n${err}")
  endif()
endforeach()

run(${CHECK} ${EXAMPLES}/v0kms.dat ${EXAMPLES}/v1kms.dat ${EXAMPLES}/v2kms.dat ${EXAMPLES}/v4kms.dat
    ${EXAMPLES}/v8kms.dat)
if(NOT status EQUAL 0 OR NOT out STREQUAL "")
  fault("opacity_check on the sample tables ended with ${status}, not 0:\n${out}${err}")
endif()

# The first table's header and block 1's head only: it ends where its
# first data line should be.
execute_process(COMMAND head -n 13 ${EXAMPLES}/v0kms.dat OUTPUT_FILE ${WORKDIR}/short.dat COMMAND_ERROR_IS_FATAL ANY)
run(${CHECK} ${WORKDIR}/short.dat)
if(NOT status EQUAL 2 OR NOT out MATCHES "^[^\n]*short.dat:14:1: error: the table ends early")
  fault("opacity_check on a table that ends early ended with ${status}, not 2 and the error:\n${out}${err}")
endif()

if(faults GREATER 0)
  message(FATAL_ERROR "faults under the emulator: ${faults}")
endif()
