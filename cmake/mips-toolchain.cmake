# Cross build for a big-endian board: 32-bit MIPS (MIPS32r2, o32 ABI), with
# Debian's mips toolchain. Tests run under qemu-mips on a 24Kf model. The
# board that shows that output bits do not depend on byte order.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(CMAKE_C_COMPILER mips-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++)
set(CMAKE_NM mips-linux-gnu-nm CACHE FILEPATH "")
set(CMAKE_READELF mips-linux-gnu-readelf CACHE FILEPATH "")
set(CMAKE_OBJDUMP mips-linux-gnu-objdump CACHE FILEPATH "")

set(CMAKE_C_FLAGS_INIT "-march=mips32r2")
set(CMAKE_CXX_FLAGS_INIT "-march=mips32r2")

set(AURVOX_CROSS_SYSROOT /usr/mips-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${AURVOX_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips -L ${AURVOX_CROSS_SYSROOT} -cpu 24Kf)
