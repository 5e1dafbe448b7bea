# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads,
# which std::thread and Qt need). LORVU_WINDOWS_PREFIXES lists the folders that
# hold the Windows builds of Qt and ICU; nothing is looked up in the host's
# /usr, so no Linux header or library slips into the build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LORVU_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LORVU_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LORVU_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LORVU_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${LORVU_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${LORVU_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Passed on to try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LORVU_WINDOWS_PREFIXES)
if(NOT LORVU_WINDOWS_PREFIXES AND DEFINED ENV{LORVU_WINDOWS_PREFIXES})
    set(LORVU_WINDOWS_PREFIXES "$ENV{LORVU_WINDOWS_PREFIXES}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${LORVU_MINGW_TRIPLE} ${LORVU_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and helpers run under Wine.
find_program(LORVU_WINE wine)
if(LORVU_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LORVU_WINE})
endif()

# Qt 6.8 builds itself with -fstack-protector-strong, and with this
# mingw-w64 (10.0) the guard's functions live in GCC's libssp: every program
# that links Qt's static entry point needs it too. Appended after project()
# has set the default libraries, so that those stay.
set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-libssp.cmake")
