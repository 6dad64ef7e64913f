# Toolchain for the device: 64-bit Arm Linux, linked against musl.
#
# Debian's cross compiler targets glibc; musl-dev:arm64 adds a specs file that points it at musl's
# headers, start files and libc.a instead, which makes the static executable about a tenth of the
# size. Tests run the device executable under user-mode qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(MUSL_SPECS /usr/lib/aarch64-linux-musl/musl-gcc.specs CACHE FILEPATH "specs file that points the cross compiler at musl")
# The compile flags reach the link line too, so the specs are named once, here.
set(CMAKE_C_FLAGS_INIT "-specs=${MUSL_SPECS}")
set(CMAKE_CXX_FLAGS_INIT "-specs=${MUSL_SPECS}")
# Static only: Debian's libstdc++ for this target is built against glibc, so a dynamic link would
# drag in glibc symbols that musl does not have, and the device carries no musl loader anyway.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Only the device's own libraries and headers; build tools still come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/lib/aarch64-linux-musl /usr/include/aarch64-linux-musl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
