# Instructions per 10 ms frame on the target, counted exactly by a qemu
# plugin (every executed guest instruction, on the board's qemu CPU model,
# CPU, by default the ARM946): a run of
# FRAMES frames of real speech minus a run of none, divided by FRAMES,
# against a ceiling. Counts are deterministic, so this tests the code, not
# the machine.
#   cmake -DQEMU=qemu-arm [-DCPU=arm946] -DSYSROOT=... -DHEADER_DIR=... -DPLUGIN_SRC=... -DWORK=...
#         -DPROGRAM=aurvox_frames -DSPEECH16=... -DSPEECH8=... -DFRAMES=300
#         -DCEILING16=... -DCEILING8=... -P check_icount.cmake
if(NOT EXISTS "${HEADER_DIR}/include/qemu-plugin.h")
  message(FATAL_ERROR "no ${HEADER_DIR}/include/qemu-plugin.h: run tools/icount/fetch-plugin-header.sh ${HEADER_DIR} "
                      "(scripts/test.sh does)")
endif()
if(NOT CPU)
  set(CPU arm946)
endif()
file(MAKE_DIRECTORY "${WORK}")
set(plugin "${WORK}/libicount.so")
execute_process(COMMAND cc -O2 -Wall -Wextra -Werror -shared -fPIC -I${HEADER_DIR}/include ${PLUGIN_SRC} -o ${plugin}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot build the counting plugin")
endif()

function(count rate frames speech out)
  set(log "${WORK}/icount-${rate}-${frames}.log")
  file(REMOVE "${log}")
  execute_process(COMMAND ${QEMU} -L ${SYSROOT} -cpu ${CPU} -plugin ${plugin} -d plugin -D ${log}
                          ${PROGRAM} ${rate} 1 ${frames} ${speech}
                  OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${rate} 1 ${frames} failed under qemu")
  endif()
  file(READ "${log}" text)
  string(REGEX MATCH "instructions ([0-9]+)" _ "${text}")
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

set(failed FALSE)
foreach(rate 16000 8000)
  if(rate EQUAL 16000)
    set(speech ${SPEECH16})
    set(ceiling ${CEILING16})
  else()
    set(speech ${SPEECH8})
    set(ceiling ${CEILING8})
  endif()
  count(${rate} 0 ${speech} base)
  count(${rate} ${FRAMES} ${speech} total)
  math(EXPR per_frame "(${total} - ${base} + ${FRAMES} / 2) / ${FRAMES}")
  message("${rate} Hz, mode 1, ${CPU}: ${per_frame} instructions per frame (ceiling ${ceiling})")
  if(per_frame GREATER ceiling)
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "instructions per frame above the ceiling")
endif()
