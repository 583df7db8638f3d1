# cmake --install into a staging tree with prefix /usr: the module must land
# in alsa-lib's plugin directory (pkg-config's libdir/alsa-lib) below
# DESTDIR, the example in the documentation, and the installed module must
# load and play through aplay on its own (no path into the build tree).
#   cmake -DBUILD_DIR=... -DSTAGE=... -DALSA_LIBDIR=... -DAPLAY=... -DSPEECH=... -P install_check.cmake
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE rc OUTPUT_QUIET)
set(ENV{DESTDIR} "")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(module ${STAGE}${ALSA_LIBDIR}/alsa-lib/libasound_module_pcm_aurvox_agc.so)
set(example ${STAGE}/usr/share/doc/AurvoxAGC/alsa/asound.conf.example)
foreach(f ${module} ${example})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(WRITE ${STAGE}/asound.conf "pcm_type.aurvox_agc { lib \"${module}\" }
pcm.agc { type aurvox_agc slave.pcm { type null } max_gain 20 }
")
set(ENV{ALSA_CONFIG_PATH} ${STAGE}/asound.conf)
execute_process(COMMAND ${APLAY} -q -D agc -t raw -f S16_LE -r 8000 -c 1 ${SPEECH}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed module does not play: ${err}")
endif()
file(REMOVE_RECURSE ${STAGE})
