# The arm64 board with Clang in place of GCC: the same flags, sysroot and
# emulator as cmake/arm64-toolchain.cmake; Clang, given the target triple, finds
# Debian's aarch64-linux-gnu cross GCC for the C and C++ runtime and the linker.
include(${CMAKE_CURRENT_LIST_DIR}/arm64-toolchain.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
# Clang 14's quick instruction selectors on AArch64 (what -O0 uses) call a
# function the loader binds (the NEON forms' indirect functions) through its
# absolute address, which the linker cannot relocate in a shared library; the
# full selector calls it through the PLT, as GCC does.
set(CMAKE_C_FLAGS_INIT "${CMAKE_C_FLAGS_INIT} -fno-global-isel -mllvm -fast-isel=false")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT} -fno-global-isel -mllvm -fast-isel=false")
