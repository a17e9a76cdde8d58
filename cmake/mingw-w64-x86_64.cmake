# Cross-building Vexlo.exe for 64-bit Windows with Debian's mingw-w64 (the posix thread model,
# for C++ threads) against the Qt and hidapi that scripts/windows-deps builds.
#
#   cmake -S . -B build-windows/cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVEXLO_WINDOWS_PREFIX=<prefix printed by scripts/windows-deps>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# The prefix comes as a cache entry at the first configure; the environment carries it into the
# checks CMake configures of its own, which read this file again without the cache.
if(VEXLO_WINDOWS_PREFIX)
  set(ENV{VEXLO_WINDOWS_PREFIX} "${VEXLO_WINDOWS_PREFIX}")
else()
  set(VEXLO_WINDOWS_PREFIX "$ENV{VEXLO_WINDOWS_PREFIX}")
endif()
if(NOT VEXLO_WINDOWS_PREFIX)
  message(FATAL_ERROR "Set VEXLO_WINDOWS_PREFIX to the folder scripts/windows-deps prints")
endif()
set(VEXLO_WINDOWS_PREFIX "${VEXLO_WINDOWS_PREFIX}" CACHE PATH "Qt and hidapi built for Windows")

# Libraries, headers and packages only from the Windows side; programs (moc, rcc, the Arm
# toolchain for the loader images) from the Linux host.
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${VEXLO_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(Qt5_DIR "${VEXLO_WINDOWS_PREFIX}/lib/cmake/Qt5" CACHE PATH "Qt 5 for Windows" FORCE)

# pkg-config sees the Windows prefix only (hidapi), never the host's packages.
set(ENV{PKG_CONFIG_LIBDIR} "${VEXLO_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
