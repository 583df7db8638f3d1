# The armel board with Clang in place of GCC: the same flags, sysroot and
# emulator as cmake/armel-toolchain.cmake; Clang, given the target triple, finds
# Debian's arm-linux-gnueabi cross GCC for the C and C++ runtime and the linker.
include(${CMAKE_CURRENT_LIST_DIR}/armel-toolchain.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET arm-linux-gnueabi)
set(CMAKE_CXX_COMPILER_TARGET arm-linux-gnueabi)

# ARMv5TE has no atomic instructions: where GCC calls libgcc's kernel-helper
# __sync functions, Clang calls libatomic (GoogleTest's counters need it; the
# engine has no atomics).
set(CMAKE_C_STANDARD_LIBRARIES "-latomic")
set(CMAKE_CXX_STANDARD_LIBRARIES "-latomic")
