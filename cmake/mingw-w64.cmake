# Cross-builds for 64-bit Windows with Debian's mingw-w64. The -posix compilers are the ones whose
# C++ library has std::thread and std::mutex; the win32 ones lack them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLMERE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLMERE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLMERE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLMERE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLMERE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked, so that a program runs alone: no libstdc++, libgcc or winpthread DLL beside
# it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests run the programs under Wine from a Linux shell: through the loader that the scripts
# found able to start them (WINE, from find_wine in scripts/common.sh), else through wine.
if(NOT "$ENV{WINE}" STREQUAL "")
    set(CMAKE_CROSSCOMPILING_EMULATOR "$ENV{WINE}")
else()
    find_program(QUILLMERE_WINE wine)
    if(QUILLMERE_WINE)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLMERE_WINE})
    endif()
endif()
