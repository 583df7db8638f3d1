# Cross build for the target: ARMv5TE (ARM926EJ-S class), soft-float EABI,
# ARM state, with Debian's armel toolchain. Tests run under qemu-arm on an
# ARM946 model, which has neither VFP nor ARMv6+ instructions, so an
# instruction the target lacks fails the run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv5te)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_NM arm-linux-gnueabi-nm CACHE FILEPATH "")
set(CMAKE_READELF arm-linux-gnueabi-readelf CACHE FILEPATH "")
set(CMAKE_OBJDUMP arm-linux-gnueabi-objdump CACHE FILEPATH "")

set(AURVOX_ARM_FLAGS "-march=armv5te -mtune=arm926ej-s -mfloat-abi=soft -marm")
set(CMAKE_C_FLAGS_INIT "${AURVOX_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${AURVOX_ARM_FLAGS}")

set(AURVOX_ARM_SYSROOT /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH ${AURVOX_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# binfmt_misc is not assumed: every target binary runs through the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${AURVOX_ARM_SYSROOT} -cpu arm946)
