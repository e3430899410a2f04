# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (POSIX threads,
# for std::thread). Two builds use it:
#   - the Qt-free part (preset windows-mingw-cross): the core, the command
#     line, the core tests and the tablet binding, each program linked
#     statically so that it runs from any folder;
#   - everything (preset windows-mingw-cross-apps), with Qt and the
#     file-format libraries that scripts/windows-deps.sh builds into a
#     prefix named by the environment's GLYPHORA_WINDOWS_DEPS; the programs
#     then use the compiler's runtime DLLs, as Qt's own DLLs do.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(GLYPHORA_WINDOWS_DEPS "$ENV{GLYPHORA_WINDOWS_DEPS}" CACHE PATH "The prefix of Qt and the libraries for Windows")
if(GLYPHORA_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${GLYPHORA_WINDOWS_DEPS}")
  list(APPEND CMAKE_PREFIX_PATH "${GLYPHORA_WINDOWS_DEPS}")
  # pkg-config finds the libraries of the prefix, not the system's.
  set(ENV{PKG_CONFIG_LIBDIR} "${GLYPHORA_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
else()
  # The compiler's own runtime goes into each executable: the programs run
  # from any folder (and under Wine) without the MinGW DLLs beside them.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
