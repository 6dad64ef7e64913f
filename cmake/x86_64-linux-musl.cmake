# Toolchain for the build machine itself, static against musl (Debian: musl-dev), so that the
# deliverable's C library can be measured and traced natively, without an emulator in between.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(MUSL_TRIPLE x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
