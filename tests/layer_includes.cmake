# SPDX-License-Identifier: MIT
# The program's folders by what they include: each file includes its own
# layer and those below it, never one above, so that the arrows of the
# layout all point down:
#   check/       may include merge/ and recordio/;
#   merge/       may include recordio/;
#   recordio/    includes nothing of merge/ or check/, and within it
#     transfer/    may include run/, conversion/ and os_calls;
#     run/         may include os_calls;
#     conversion/  and os_calls include nothing else of the program.
# Every file under src/ is read, and both forms of include: "..." and <...>
# naming a file of the program (by its path from src/, as the build's
# include path has it, or from the including file's own folder).
# Run as: cmake -DSOURCE_DIR=<the source tree> -P layer_includes.cmake
cmake_minimum_required(VERSION 3.25)
set(layers check merge recordio/transfer recordio/run recordio/conversion recordio/os_calls)
set(may_include_check "check/" "merge/" "recordio/")
set(may_include_merge "merge/" "recordio/")
set(may_include_recordio/transfer
    "recordio/transfer/" "recordio/run/" "recordio/conversion/" "recordio/os_calls.h")
set(may_include_recordio/run "recordio/run/" "recordio/os_calls.h")
set(may_include_recordio/conversion "recordio/conversion/")
set(may_include_recordio/os_calls "recordio/os_calls.h")

set(root ${SOURCE_DIR}/src)
set(faults 0)
file(GLOB_RECURSE files RELATIVE ${root} ${root}/*.h ${root}/*.cpp)
if(NOT files)
  message(FATAL_ERROR "no sources under ${root}")
endif()
# The program's top folders: an include that starts with one of them names
# a file of the program.
file(GLOB tops RELATIVE ${root} ${root}/*)
foreach(file IN LISTS files)
  set(layer "")
  foreach(candidate IN LISTS layers)
    if(file MATCHES "^${candidate}[/.]")
      set(layer ${candidate})
    endif()
  endforeach()
  if(layer STREQUAL "")
    message(SEND_ERROR "src/${file} lies in no layer (${layers})")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  get_filename_component(folder ${file} DIRECTORY)
  file(STRINGS ${root}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" header "${line}")
    # By the path from src/, or else from the file's own folder.
    set(named "")
    string(REGEX MATCH "^[^/]*" top "${header}")
    if(header MATCHES "/" AND top IN_LIST tops)
      set(named ${header})
    elseif(EXISTS ${root}/${folder}/${header})
      get_filename_component(absolute ${root}/${folder}/${header} ABSOLUTE)
      file(RELATIVE_PATH named ${root} ${absolute})
    endif()
    if(named STREQUAL "")
      continue()  # a header of the system or a library
    endif()
    set(allowed FALSE)
    foreach(prefix IN LISTS may_include_${layer})
      string(FIND "${named}" "${prefix}" at)
      if(at EQUAL 0)
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed)
      message(SEND_ERROR "src/${file} includes ${named}, which lies above its layer (${layer})")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
if(faults EQUAL 0)
  message(STATUS "layer_includes: every file includes only its own layer and those below it")
endif()
