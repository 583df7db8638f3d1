# Cross build for a Cortex-A class board: ARMv7-A, hard-float EABI with
# VFPv3-D16, Thumb-2, with Debian's armhf toolchain. Tests run under qemu-arm
# on a Cortex-A7 model.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_NM arm-linux-gnueabihf-nm CACHE FILEPATH "")
set(CMAKE_READELF arm-linux-gnueabihf-readelf CACHE FILEPATH "")
set(CMAKE_OBJDUMP arm-linux-gnueabihf-objdump CACHE FILEPATH "")

set(AURVOX_ARM_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
set(CMAKE_C_FLAGS_INIT "${AURVOX_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${AURVOX_ARM_FLAGS}")

# The floating-point gates belong to the soft-float target (armel) and the
# host. Here the hard-float ABI's system headers declare functions that take
# doubles in VFP registers, which a general-registers-only build rejects, and
# GCC moves 64-bit integer data through VFP registers (vldr/vstr), which the
# objects check would take for floating point. The other object checks (no
# libm call, no writable global data) and the export checks stay.
set(AURVOX_HAS_GENERAL_REGS_ONLY OFF CACHE BOOL "")
set(AURVOX_ARM_HARD_FLOAT ON)

set(AURVOX_CROSS_SYSROOT /usr/arm-linux-gnueabihf)
# The board's libraries for the plugins come from Debian's multiarch packages
# (libasound2-dev:armhf, installed beside the host's): pkg-config reads the
# board's .pc files, which name /usr/include and /usr/lib/arm-linux-gnueabihf,
# so / is searched as well as the cross sysroot.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_FIND_ROOT_PATH ${AURVOX_CROSS_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The cross C library first: with the multiarch libc6:armhf installed (for
# alsa-lib), the sysroot's loader would otherwise take the multiarch
# libc.so.6, of another build, from /lib/arm-linux-gnueabihf.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${AURVOX_CROSS_SYSROOT} -cpu cortex-a7
    -E LD_LIBRARY_PATH=${AURVOX_CROSS_SYSROOT}/lib)
