# Shared part of the musl toolchains: set MUSL_TRIPLE (the musl directory name) and the compilers,
# then include this file.
#
# Debian's compilers target glibc; musl-dev adds a specs file that points them at musl's headers,
# start files and libc.a instead, which makes the static executable about a tenth of the size.
set(CMAKE_SYSTEM_NAME Linux)

set(MUSL_SPECS /usr/lib/${MUSL_TRIPLE}/musl-gcc.specs CACHE FILEPATH "specs file that points the compiler at musl")
# The compile flags reach the link line too, so the specs are named once, here.
set(CMAKE_C_FLAGS_INIT "-specs=${MUSL_SPECS}")
set(CMAKE_CXX_FLAGS_INIT "-specs=${MUSL_SPECS}")
# Static only: Debian's libstdc++ is built against glibc, so a dynamic link would drag in glibc
# symbols that musl does not have, and the device carries no musl loader anyway. (What the
# deliverable needs of its link beyond that, the project's CMakeLists.txt gives it, whatever the
# toolchain.)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Only musl's own libraries and headers; build tools still come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/lib/${MUSL_TRIPLE} /usr/include/${MUSL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
