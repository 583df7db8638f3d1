# The Debian changelog's version is the project's version (project() in
# CMakeLists.txt), the one place the version is set.
#   -DCHANGELOG=debian/changelog -DVERSION=1.0.0
file(STRINGS ${CHANGELOG} first LIMIT_COUNT 1)
if(NOT first MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\)")
  message(FATAL_ERROR "cannot read the version from ${CHANGELOG}: ${first}")
endif()
string(REGEX REPLACE "-[^-]*$" "" upstream "${CMAKE_MATCH_1}")
if(NOT upstream STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} is at ${upstream}, project() at ${VERSION}: add a changelog entry (dch -v ${VERSION})")
endif()
message(STATUS "debian/changelog and project() agree on ${VERSION}")
