# Cross-compiling for Windows with Debian's MinGW-w64. The -posix compilers
# are used because GoogleTest needs std::mutex, which the win32 thread model
# of GCC 12 lacks. Test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${GRAYLARK_MINGW_TRIPLET})

set(CMAKE_C_COMPILER ${GRAYLARK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GRAYLARK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${GRAYLARK_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GRAYLARK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Each Windows program that CTest runs gets a Wine session of its own from the
# test harness (tests/harness/session.py).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../tests/harness/wine_exec.py)
