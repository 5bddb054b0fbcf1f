# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu, against the arm64 root that
# scripts/arm64-sysroot makes. Every aarch64 program the build or its tests run (generators, the
# tests, the renderer) is started through qemu-aarch64 inside that root.
#
#   cmake -S . -B build-aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DMURMEX_ARM64_SYSROOT=build-aarch64/sysroot/root
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

if(NOT MURMEX_ARM64_SYSROOT)
  set(MURMEX_ARM64_SYSROOT "$ENV{MURMEX_ARM64_SYSROOT}")
endif()
if(NOT MURMEX_ARM64_SYSROOT OR NOT EXISTS "${MURMEX_ARM64_SYSROOT}/usr/include")
  message(FATAL_ERROR "MURMEX_ARM64_SYSROOT must name the root scripts/arm64-sysroot made (FOLDER/root)")
endif()
get_filename_component(MURMEX_ARM64_SYSROOT "${MURMEX_ARM64_SYSROOT}" ABSOLUTE)
set(MURMEX_ARM64_SYSROOT "${MURMEX_ARM64_SYSROOT}" CACHE PATH "The arm64 root scripts/arm64-sysroot made" FORCE)
# try_compile projects read the toolchain file again: hand the root on to them.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MURMEX_ARM64_SYSROOT)
set(ENV{MURMEX_ARM64_SYSROOT} "${MURMEX_ARM64_SYSROOT}")

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_SYSROOT "${MURMEX_ARM64_SYSROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

find_program(MURMEX_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${MURMEX_QEMU_AARCH64};-L;${MURMEX_ARM64_SYSROOT}")

# Libraries, headers and CMake packages from the arm64 root; programs (python3, sox, juceaide) and
# the architecture-free sources (the framework's modules, the CLAP headers) from the machine.
set(CMAKE_FIND_ROOT_PATH "${MURMEX_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The framework's CMake package is architecture-free but lives in the machine's amd64 folder; its
# juceaide is a build-time tool that runs here natively.
set(JUCE_DIR "/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5" CACHE PATH "")

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${MURMEX_ARM64_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${MURMEX_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${MURMEX_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
