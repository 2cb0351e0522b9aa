# SPDX-License-Identifier: MIT
# Read by cpack before it makes the package (CPACK_PROJECT_CONFIG_FILE):
# the step that ships a Maintainer stops here when there is none, rather
# than ship a placeholder; and every file in the package is dated by the
# one date the build was configured with.
if(CPACK_PACKAGE_CONTACT STREQUAL "")
  message(FATAL_ERROR
    "The package has no Maintainer. Set OPACITY_PACKAGE_CONTACT to \"Name <address>\" "
    "in the environment of `cmake --workflow --preset package` (or pass "
    "-DOPACITY_PACKAGE_CONTACT=... when configuring), then package again.")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_OPACITY_SOURCE_DATE_EPOCH}")
