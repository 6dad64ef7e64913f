# Toolchain for the device: 64-bit Arm Linux, static against musl (Debian: g++-aarch64-linux-gnu and
# musl-dev:arm64). Tests run the device executable under user-mode qemu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(MUSL_TRIPLE aarch64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)

find_program(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
