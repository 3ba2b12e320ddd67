# cmake -DLICENSE=... -DSYSTEM_GPL3=... -DCOPYRIGHT=... -DMETAINFO=... -P licence.cmake
# The program is free software under GPL-3.0-or-later, and every place that
# states its licence says so: LICENSE holds the licence text as the Debian
# system keeps it, the Debian copyright file (machine-readable) gives GPL-3+
# for all files and points to that text, and the AppStream file names the
# SPDX identifier.
if(NOT EXISTS ${SYSTEM_GPL3})
  message(STATUS "Skipped: ${SYSTEM_GPL3} is not there to compare LICENSE with")
  return()
endif()
if(NOT EXISTS ${LICENSE})
  message(FATAL_ERROR "${LICENSE} is missing")
endif()
file(SHA256 ${LICENSE} ours)
file(SHA256 ${SYSTEM_GPL3} system)
if(NOT ours STREQUAL system)
  message(FATAL_ERROR "${LICENSE} differs from ${SYSTEM_GPL3}")
endif()

file(READ ${COPYRIGHT} copyright)
foreach(expected
    "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "\nFiles: \\*\nCopyright: [^\n]*2014 Orvane\nLicense: GPL-3\\+\n"
    "\nLicense: GPL-3\\+\n [^\n]"
    "\"?/usr/share/common-licenses/GPL-3\"?")
  if(NOT copyright MATCHES "${expected}")
    message(FATAL_ERROR "${COPYRIGHT} does not match \"${expected}\"")
  endif()
endforeach()

file(READ ${METAINFO} metainfo)
string(REGEX MATCH "<project_license>([^<]*)</project_license>" found "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL "GPL-3.0-or-later")
  message(FATAL_ERROR "${METAINFO}: the project's licence is \"${CMAKE_MATCH_1}\"")
endif()
message(STATUS "LICENSE, copyright and metainfo state GPL-3.0-or-later")
