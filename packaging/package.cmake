# SPDX-License-Identifier: MIT
# The Debian package of whatever the install rules install (cpack -G DEB,
# or the package presets): programs under /usr/bin, manual pages, and in
# /usr/share/doc/opacity-merge this directory's copyright file, the Debian
# changelog made from the version and CHANGELOG.md. dpkg-shlibdeps writes
# the Depends line from the shared libraries the programs need; nothing is
# stripped, so the traceback keeps its line tables, and the lintian
# override says so.
set(CPACK_PACKAGE_NAME opacity-merge)
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${doc_dir})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${CPACK_PACKAGE_NAME})

# Who answers for the package: "Name <address>". The package preset takes
# it from the environment variable of the same name. Without it everything
# builds, tests and installs, and only the packaging step stops.
set(OPACITY_PACKAGE_CONTACT "" CACHE STRING "The Debian package's Maintainer: Name <address>")

# The package's one date: SOURCE_DATE_EPOCH where the environment gives
# it, else the last commit's time, so that the same commit packaged
# anywhere, at any time, gives the same bytes. CPack reads it from its
# environment for every file's time in the archives (package-config.cmake
# puts it there); the changelog entry is dated by it.
set(package_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(package_epoch STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE package_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_status ERROR_QUIET)
    if(NOT git_status EQUAL 0)
      set(package_epoch "")
    endif()
  endif()
endif()
if(package_epoch STREQUAL "")
  message(STATUS "Neither SOURCE_DATE_EPOCH nor a git commit: the package is dated now and is not reproducible")
  string(TIMESTAMP package_epoch "%s" UTC)
endif()

# A native package's changelog is /usr/share/doc/<package>/changelog.gz in
# Debian's syntax: one entry for this version, which points at
# CHANGELOG.md. gzip -n keeps the file's name and time out of it.
if(NOT OPACITY_PACKAGE_CONTACT STREQUAL "")
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${package_epoch})
  string(TIMESTAMP CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
  set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${changelog} @ONLY)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND gzip -9nkf ${changelog}
    DEPENDS ${changelog}
    VERBATIM)
  add_custom_target(debian-changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz DESTINATION ${doc_dir})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "${OPACITY_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "merge five tables of Rosseland mass absorption coefficients")
set(CPACK_PACKAGE_DESCRIPTION "opacity_merge reads five tables of Rosseland mass absorption coefficients,
one for each microturbulent velocity 0, 1, 2, 4 and 8 km/s, on a fixed
grid of log T by log P, and writes one merged table that holds the five
coefficients of every grid point side by side. opacity_check says where
an input table is wrong, and which tables look swapped or repeated.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OPACITY_SOURCE_DATE_EPOCH ${package_epoch})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-config.cmake)
include(CPack)
