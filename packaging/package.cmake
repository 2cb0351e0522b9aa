# SPDX-License-Identifier: MIT
# The Debian package of whatever the install rules install (cpack -G DEB,
# or the package presets): programs under /usr/bin, manual pages, and this
# directory's copyright file where Debian looks for it. dpkg-shlibdeps
# writes the Depends line from the shared libraries the programs need;
# nothing is stripped, so the traceback keeps its line tables.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/opacity-merge)

set(OPACITY_PACKAGE_CONTACT "opacity_merge maintainers <opacity-merge@localhost>"
    CACHE STRING "The Debian package's Maintainer field")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME opacity-merge)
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
include(CPack)
