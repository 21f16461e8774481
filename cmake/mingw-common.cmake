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
# Wine lab (winelab/session.py), a package of the project's root.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH GRAYLARK_ROOT)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env PYTHONPATH=${GRAYLARK_ROOT}
    /usr/bin/python3 -m winelab.wine_exec)
