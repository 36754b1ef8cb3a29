# Cross-compiling for Windows with MinGW-w64, for the processor that the
# including toolchain file sets in CMAKE_SYSTEM_PROCESSOR (the posix thread
# model, so std::thread works and winpthread links statically).
set(CMAKE_SYSTEM_NAME Windows)

set(KORIN_MINGW_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${KORIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORIN_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${KORIN_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${KORIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs link the C, C++ and thread runtimes statically, so they run (under
# Wine too) without MinGW runtime DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  # The linker does not guess between decorated and undecorated names, so a
  # host whose declarations disagree with the import library fails to link.
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--disable-stdcall-fixup")
endif()
