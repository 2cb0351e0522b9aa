# SPDX-License-Identifier: MIT
# CHANGELOG.md's newest entry is the version that project() gives, and its
# entries stand newest first, each with its date: a release that bumps the
# version without saying what changed, or a note added under an older
# version, fails here.
# Run as: cmake -DCHANGELOG=<CHANGELOG.md> -DVERSION=<project version> -P changelog_version.cmake
file(STRINGS ${CHANGELOG} headings REGEX "^## ")
if(NOT headings)
  message(FATAL_ERROR "${CHANGELOG} has no entry (\"## [VERSION] - YYYY-MM-DD\")")
endif()
set(previous "")
set(faults 0)
# Changes not yet released may stand above the newest entry.
list(GET headings 0 first)
if(first STREQUAL "## [Unreleased]")
  list(REMOVE_AT headings 0)
endif()
foreach(heading IN LISTS headings)
  if(NOT heading MATCHES "^## \\[([0-9]+(\\.[0-9]+)*)\\] - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
    message(SEND_ERROR "\"${heading}\" is not an entry's heading: \"## [VERSION] - YYYY-MM-DD\"")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  set(version ${CMAKE_MATCH_1})
  set(date ${CMAKE_MATCH_3})
  if(previous STREQUAL "")
    if(NOT version STREQUAL VERSION)
      message(SEND_ERROR "the newest entry is ${version}, but project() says ${VERSION}: "
                         "give the new version its entry at the top of CHANGELOG.md")
      math(EXPR faults "${faults} + 1")
    endif()
  elseif(NOT version VERSION_LESS previous OR date STRGREATER previous_date)
    message(SEND_ERROR "${version} (${date}) stands below ${previous} (${previous_date}): entries go newest first")
    math(EXPR faults "${faults} + 1")
  endif()
  set(previous ${version})
  set(previous_date ${date})
endforeach()
if(previous STREQUAL "")
  message(FATAL_ERROR "${CHANGELOG} has no released entry")
endif()
if(faults GREATER 0)
  message(FATAL_ERROR "${CHANGELOG}: faults found: ${faults}")
endif()
