# Build checks: the export list, the engine objects' promises, the
# floating-point gates and the adapter's leak check (included from
# tests/CMakeLists.txt for uninstrumented builds).

# The shared library exports exactly the interface's names, with C linkage,
# and needs nothing but the C library at run time.
add_test(NAME test_exports
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF}
          -DLIB=$<TARGET_FILE:aurvox_agc> -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/exported_symbols.txt
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.cmake)

# The engine's objects keep their promises: no floating point (checked on the
# soft-float target, where it would show as library calls or VFP code), no
# writable global data (everywhere). The canary proves the checks bite.
# Not on hard-float boards (AURVOX_ARM_HARD_FLOAT, set by their toolchain file),
# where GCC moves integer data through VFP registers.
set(AURVOX_CHECK_FLOAT OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND NOT AURVOX_ARM_HARD_FLOAT)
  set(AURVOX_CHECK_FLOAT ON)
endif()
add_library(aurvox_float_canary OBJECT canary/stray_double.cpp)
add_test(NAME test_engine_objects
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP} -DFLOAT=${AURVOX_CHECK_FLOAT}
          "-DOBJECTS=$<TARGET_OBJECTS:aurvox_agc_obj>" -P ${CMAKE_CURRENT_SOURCE_DIR}/check_objects.cmake)
if(AURVOX_CHECK_FLOAT)
  add_test(NAME test_engine_objects_canary
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP} -DFLOAT=ON -DEXPECT_FAIL=ON
            "-DOBJECTS=$<TARGET_OBJECTS:aurvox_float_canary>" -P ${CMAKE_CURRENT_SOURCE_DIR}/check_objects.cmake)
endif()
# Host gate: the engine compiles with general-purpose registers only
# (target aurvox_agc_nofloat); this proves that such a build rejects a double.
if(AURVOX_HAS_GENERAL_REGS_ONLY AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME test_nofloat_gate_canary
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -mgeneral-regs-only -c -o /dev/null ${CMAKE_CURRENT_SOURCE_DIR}/canary/stray_double.cpp)
  set_tests_properties(test_nofloat_gate_canary PROPERTIES WILL_FAIL TRUE)
endif()

# ARMv7-A: the NEON objects' weak copies of shared inline functions and
# template instances hold no NEON or VFP instruction, since the linker may
# keep such a copy for the forms without NEON (SIGILL on a board without it).
# AArch64 always has Advanced SIMD; the portable build has no NEON form.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^armv7" AND NOT AURVOX_PORTABLE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME test_neon_weak_copies
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_neon_objects.py
            --objdump ${CMAKE_OBJDUMP} --nm ${CMAKE_NM} ${CMAKE_BINARY_DIR}/CMakeFiles/aurvox_agc_obj.dir)
  # The canary proves the check bites: two weak functions with NEON code,
  # one of them in a local function it calls.
  add_library(aurvox_neon_canary OBJECT canary/neon_weak_copy.cpp)
  target_compile_options(aurvox_neon_canary PRIVATE -mfpu=neon)
  add_test(NAME test_neon_weak_copies_canary
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_neon_objects.py
            --objdump ${CMAKE_OBJDUMP} --nm ${CMAKE_NM} $<TARGET_OBJECTS:aurvox_neon_canary>)
  set_tests_properties(test_neon_weak_copies_canary PROPERTIES
    PASS_REGULAR_EXPRESSION "2 of 2 weak functions in 1 NEON objects hold a NEON instruction")
  # Its decisions on objdump's output: what VFPv3-D16 lacks, which names are NEON forms.
  add_test(NAME test_neon_weak_copies_cases COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check_neon_objects_cases.py)
endif()

# The adapter allocates: every path, failures included, must free what it took.
find_program(AURVOX_VALGRIND valgrind)
if(AURVOX_VALGRIND AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME test_host_leaks
    COMMAND ${AURVOX_VALGRIND} --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect
            --error-exitcode=1 $<TARGET_FILE:test_host>)
  set_tests_properties(test_host_leaks PROPERTIES ENVIRONMENT "AURVOX_TESTDATA=${AURVOX_TESTDATA}")
endif()
