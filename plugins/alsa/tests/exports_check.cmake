# The module exports alsa-lib's entry point and its version tag, and none of
# the engine's or the front-end library's names (linked in, kept hidden, so
# that an application with its own copy of the engine is not affected).
#   cmake -DNM=... -DMODULE=... -P exports_check.cmake
execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
foreach(want _snd_pcm_aurvox_agc_open __snd_pcm_aurvox_agc_open_dlsym_pcm_001)
  if(NOT syms MATCHES " ${want}\n")
    message(FATAL_ERROR "${want} is not exported by ${MODULE}")
  endif()
endforeach()
string(REGEX MATCHALL "[^\n]* [TDRB] [^\n]*(Aurvox|AGC_|ZU_|g_st|frontend)[^\n]*" leaked "${syms}")
if(leaked)
  message(FATAL_ERROR "exported by the module but private to it:\n${leaked}")
endif()
