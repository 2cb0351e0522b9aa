# SPDX-License-Identifier: MIT
# The record I/O layer's folders by what they include: each file includes
# its own layer and those below it, never one above, so that the arrows of
# the layout all point down:
#   transfer/    may include run/, conversion/ and os_calls;
#   run/         may include os_calls;
#   conversion/  and os_calls include nothing else of the program.
# Nothing under recordio/ includes merge/ or any other folder above it.
# Run as: cmake -DSOURCE_DIR=<the source tree> -P layer_includes.cmake
set(below_transfer "recordio/transfer/" "recordio/run/" "recordio/conversion/" "recordio/os_calls.h")
set(below_run "recordio/run/" "recordio/os_calls.h")
set(below_conversion "recordio/conversion/")
set(below_os_calls "recordio/os_calls.h")

set(root ${SOURCE_DIR}/src/recordio)
set(faults 0)
file(GLOB_RECURSE files RELATIVE ${root} ${root}/*.h ${root}/*.cpp)
if(NOT files)
  message(FATAL_ERROR "no sources under ${root}")
endif()
foreach(file IN LISTS files)
  if(file MATCHES "^(transfer|run|conversion)/")
    set(layer ${CMAKE_MATCH_1})
  elseif(file MATCHES "^os_calls\\.")
    set(layer os_calls)
  else()
    message(SEND_ERROR "src/recordio/${file} lies in no layer: put it in transfer/, run/ or conversion/")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(STRINGS ${root}/${file} lines REGEX "^#include \"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${line}")
    set(allowed FALSE)
    foreach(prefix IN LISTS below_${layer})
      string(FIND "${header}" "${prefix}" at)
      if(at EQUAL 0)
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed)
      message(SEND_ERROR "src/recordio/${file} includes ${header}, which lies above its layer (${layer}/)")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
if(faults EQUAL 0)
  message(STATUS "layer_includes: every file includes only its own layer and those below it")
endif()
