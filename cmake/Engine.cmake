# The engine library: one set of objects, built as a shared library with a
# SONAME and as a static archive. Only the interface's names are visible.

# The portable form of every stage on every architecture (the forms and how
# each is chosen: docs/architecture.md). The tests see the same choice.
option(AURVOX_PORTABLE "Build the portable form of every stage, whatever the architecture" OFF)
if(AURVOX_PORTABLE)
  add_compile_definitions(AURVOX_PORTABLE=1)
endif()

set(AURVOX_ENGINE_SOURCES
  src/engine/apply.cpp
  src/engine/lifecycle.cpp
  src/engine/params.cpp
  src/engine/state_layout.cpp
  src/math/kernels.cpp
  src/math/vector.cpp
  src/math/tab_log2.cpp
  src/math/tab_inv_q30.cpp
  src/math/tab_sqrt.cpp
  src/dsp/tab_hpf.cpp
  src/dsp/tab_subband.cpp
  src/dsp/tab_window.cpp
  src/dsp/features.cpp
  src/arch/x86/features_avx2.cpp
  src/arch/x86/fft_avx2.cpp
  src/dsp/freq_gain.cpp
  src/arch/x86/freq_gain_avx2.cpp
  src/dsp/gain_calc.cpp
  src/dsp/hpf.cpp
  src/arch/arm/chosen.cpp
  src/dsp/overlap.cpp
  src/arch/x86/overlap_avx2.cpp
  src/dsp/postproc.cpp
  src/arch/x86/postproc_avx2.cpp
  src/dsp/synthesis.cpp
  src/arch/x86/synthesis_avx2.cpp
  src/dsp/preproc.cpp
  src/arch/x86/preproc_avx2.cpp
  src/dsp/time_gain.cpp
  src/arch/x86/time_gain_avx2.cpp
  src/dsp/transform.cpp
  src/arch/x86/transform_avx2.cpp
  src/dsp/vad_noise.cpp
  src/arch/x86/vad_noise_sse2.cpp
  src/arch/x86/vad_noise_avx2.cpp
  src/dsp/voice_para.cpp
  src/host/adapter.cpp
  src/platform/fft.cpp
  src/platform/fft_twiddle.cpp
  src/arch/arm/fft_choice.cpp
)
# NEON forms (ARMv7-A hard-float and AArch64; empty objects elsewhere).
set(AURVOX_NEON_SOURCES
  src/arch/arm/features_neon.cpp
  src/arch/arm/fft_neon.cpp
  src/arch/arm/freq_gain_neon.cpp
  src/arch/arm/hpf_neon.cpp
  src/arch/arm/overlap_neon.cpp
  src/arch/arm/postproc_neon.cpp
  src/arch/arm/preproc_neon.cpp
  src/arch/arm/time_gain_neon.cpp
  src/arch/arm/transform_neon.cpp
  src/arch/arm/vad_noise_neon.cpp
  src/arch/arm/vector_neon.cpp
)

# Flags of the engine proper: no exceptions, no RTTI, hidden by default, and
# calls between exported functions bound inside the library.
set(AURVOX_ENGINE_FLAGS ${AURVOX_WARNINGS} -fno-exceptions -fno-rtti
    -fvisibility=hidden -fvisibility-inlines-hidden -fno-semantic-interposition)

add_library(aurvox_agc_obj OBJECT ${AURVOX_ENGINE_SOURCES} ${AURVOX_NEON_SOURCES})
target_include_directories(aurvox_agc_obj PUBLIC ${PROJECT_SOURCE_DIR}/include PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(aurvox_agc_obj PRIVATE ${AURVOX_ENGINE_FLAGS})
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^armv7")
  # ARMv7-A: the engine's objects in ARM state, where its ARMv5E forms (A32
  # inline assembly) run, whatever state the rest of the build uses (Thumb-2
  # on armhf; the two interwork). The NEON forms alone get NEON: a CPU
  # without it still runs the library, and the loader picks the forms
  # (src/arch/arm/neon.h).
  target_compile_options(aurvox_agc_obj PRIVATE -marm)
  set_source_files_properties(${AURVOX_NEON_SOURCES} TARGET_DIRECTORY aurvox_agc_obj PROPERTIES COMPILE_OPTIONS -mfpu=neon)
endif()
# GCC writes each object's frame sizes and call edges beside it (.ci files,
# no change to the code), so the worst-case stack is measured on the objects
# that ship.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(aurvox_agc_obj PRIVATE -fcallgraph-info=su)
endif()
set_target_properties(aurvox_agc_obj PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(aurvox_agc SHARED $<TARGET_OBJECTS:aurvox_agc_obj>)
target_include_directories(aurvox_agc PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
# Linked as C: the engine uses nothing of the C++ runtime, so a C host can load
# it without libstdc++.
set_target_properties(aurvox_agc PROPERTIES
  LINKER_LANGUAGE C
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
target_link_options(aurvox_agc PRIVATE -Wl,-z,noexecstack)
if(NOT AURVOX_SANITIZE)
  # Sanitizer runtimes are resolved by the executable, not the library.
  target_link_options(aurvox_agc PRIVATE -Wl,--no-undefined)
endif()

add_library(aurvox_agc_static STATIC $<TARGET_OBJECTS:aurvox_agc_obj>)
target_include_directories(aurvox_agc_static PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
set_target_properties(aurvox_agc_static PROPERTIES OUTPUT_NAME aurvox_agc)

# Compile-time gate against floating point on the host: the same sources with
# general-purpose registers only (GCC rejects any float or double there).
# The gate exists only where the flag is one: it must accept the standard
# headers and reject a double. Clang 14 on x86-64 does neither (it refuses
# libstdc++'s long double declarations and turns a double into soft-float
# calls), so a Clang build relies on the object checks of tests/.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -mgeneral-regs-only)
check_cxx_source_compiles("#include <algorithm>\n#include <cstdlib>\nint main() { return std::min(std::abs(-1), 2); }"
                          AURVOX_HAS_GENERAL_REGS_ONLY)
if(AURVOX_HAS_GENERAL_REGS_ONLY)
  check_cxx_source_compiles("int main(int argc, char **) { return static_cast<int>(argc * 1.5); }"
                            AURVOX_GENERAL_REGS_ONLY_TAKES_DOUBLE)
  if(AURVOX_GENERAL_REGS_ONLY_TAKES_DOUBLE)
    set(AURVOX_HAS_GENERAL_REGS_ONLY OFF CACHE BOOL "" FORCE)
  endif()
endif()
unset(CMAKE_REQUIRED_FLAGS)
if(AURVOX_HAS_GENERAL_REGS_ONLY AND NOT AURVOX_SANITIZE)
  add_library(aurvox_agc_nofloat OBJECT ${AURVOX_ENGINE_SOURCES})
  target_include_directories(aurvox_agc_nofloat PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  # Without the NEON forms, which need the SIMD registers.
  target_compile_options(aurvox_agc_nofloat PRIVATE ${AURVOX_ENGINE_FLAGS} -mgeneral-regs-only -DAURVOX_NO_NEON)
endif()
