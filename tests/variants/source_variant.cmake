# SPDX-License-Identifier: MIT
# A maintainer's change, made on a copy: writes FILE of SOURCE_DIR (a path
# below src/, such as merge/grid.h) into OUTPUT_DIR with FROM replaced by TO
# (and FROM_2 by TO_2 where given). A build that puts OUTPUT_DIR first on its
# quoted include path (-iquote) then sees the changed file in place of the
# real one. Fails when a FROM is not in the file, so that a variant cannot
# quietly stop changing anything.
#
# With COMPILER, SOURCE and EXPECT also given, it is a compile-fail check:
# SOURCE (below SOURCE_DIR) is compiled against the copy, and the check
# passes only when the compiler rejects it with a message matching EXPECT.
cmake_minimum_required(VERSION 3.25)

file(READ "${SOURCE_DIR}/${FILE}" text)
foreach(pair "FROM;TO" "FROM_2;TO_2")
  list(GET pair 0 from)
  list(GET pair 1 to)
  if(NOT DEFINED ${from})
    continue()
  endif()
  string(FIND "${text}" "${${from}}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${FILE} no longer holds \"${${from}}\": the variant must follow it")
  endif()
  string(REPLACE "${${from}}" "${${to}}" text "${text}")
endforeach()
file(WRITE "${OUTPUT_DIR}/${FILE}.new" "${text}")
file(COPY_FILE "${OUTPUT_DIR}/${FILE}.new" "${OUTPUT_DIR}/${FILE}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT_DIR}/${FILE}.new")

if(NOT DEFINED EXPECT)
  return()
endif()
execute_process(
  COMMAND "${COMPILER}" -std=c++20 -fsyntax-only -iquote "${OUTPUT_DIR}" -I "${SOURCE_DIR}" "${SOURCE_DIR}/${SOURCE}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiled with the changed ${FILE}; it should have been refused")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "${SOURCE} was refused, but without the message \"${EXPECT}\":\n${out}")
endif()
message(STATUS "refused as expected: ${EXPECT}")
