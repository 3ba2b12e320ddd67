# cmake -DVERSION=... -DCHANGELOG=... -DMETAINFO=... -P release_version.cmake
# The release notes name the project's VERSION, which the package carries:
# the newest entry of the Debian changelog and the newest release of the
# AppStream file (both list the newest first).
file(STRINGS ${CHANGELOG} heading LIMIT_COUNT 1)
string(REGEX MATCH "^quendal-telemetry-decoder \\(([^)]+)\\)" found "${heading}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} begins with \"${heading}\", not with version ${VERSION}")
endif()

file(READ ${METAINFO} metainfo)
string(REGEX MATCH "<release version=\"([^\"]*)\"" found "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${METAINFO}: the newest release is \"${CMAKE_MATCH_1}\", not ${VERSION}")
endif()
message(STATUS "changelog and metainfo name version ${VERSION}")
