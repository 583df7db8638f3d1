# Installation: the engine's shared library (SONAME and links), its static
# archive, the public headers under include/aurvox/, the tool, a pkg-config
# file and a CMake package (Aurvox::agc, Aurvox::agc_static). Tests, benchmarks,
# fuzzers and the front-end library stay in the build tree.
#
# Components: runtime (the shared library), dev (everything to build against
# it), tool (aurvox-agc). CMAKE_INSTALL_PREFIX, `cmake --install --prefix`
# and DESTDIR are honoured.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(AURVOX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/aurvox)
set(AURVOX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/AurvoxAGC)

# Installed consumers include <aurvox/aurvox_agc.h>; the second directory keeps
# <aurvox_agc.h> (the build tree's form) working for them as well.
foreach(target aurvox_agc aurvox_agc_static)
  target_include_directories(${target} INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${AURVOX_INSTALL_INCLUDEDIR}>)
endforeach()
set_target_properties(aurvox_agc PROPERTIES EXPORT_NAME agc)
set_target_properties(aurvox_agc_static PROPERTIES EXPORT_NAME agc_static)

install(TARGETS aurvox_agc EXPORT AurvoxAGCTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(TARGETS aurvox_agc_static EXPORT AurvoxAGCTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)

file(GLOB AURVOX_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${AURVOX_PUBLIC_HEADERS} DESTINATION ${AURVOX_INSTALL_INCLUDEDIR} COMPONENT dev)

if(TARGET aurvox-agc)
  install(TARGETS aurvox-agc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
endif()

# CMake package: relocatable (paths relative to the file's own directory).
install(EXPORT AurvoxAGCTargets NAMESPACE Aurvox:: DESTINATION ${AURVOX_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/AurvoxAGCConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/AurvoxAGCConfig.cmake INSTALL_DESTINATION ${AURVOX_INSTALL_CMAKEDIR})
# Interface changes that break callers raise the major version (and the SONAME).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/AurvoxAGCConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/AurvoxAGCConfig.cmake
              ${PROJECT_BINARY_DIR}/install/AurvoxAGCConfigVersion.cmake
        DESTINATION ${AURVOX_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config file: written at install time, so that the prefix given to
# `cmake --install --prefix` is the one it names.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(AURVOX_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(AURVOX_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(AURVOX_PC_FILE ${PROJECT_BINARY_DIR}/install/aurvox-agc.pc)
install(CODE "
  set(PROJECT_VERSION [=[${PROJECT_VERSION}]=])
  set(AURVOX_PC_LIBDIR [=[${AURVOX_PC_LIBDIR}]=])
  set(AURVOX_PC_INCLUDEDIR [=[${AURVOX_PC_INCLUDEDIR}]=])
  set(AURVOX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file([=[${PROJECT_SOURCE_DIR}/cmake/aurvox-agc.pc.in]=] [=[${AURVOX_PC_FILE}]=] @ONLY)
" COMPONENT dev)
install(FILES ${AURVOX_PC_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
