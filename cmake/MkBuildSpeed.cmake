# Build speed: a compiler cache that a fresh clone in another folder can hit, a fast linker when
# one is installed, and lighter debug information in Debug builds. Each piece falls back to the
# plain toolchain when its tool is missing or turned off.

option(MK_USE_CCACHE "Compile through ccache when it is installed and no launcher is given" ON)
option(MK_FAST_LINKER "Link with mold or lld when one is installed" ON)
set(MK_DEBUG_INFO_LEVEL 1 CACHE STRING
  "Debug information of Debug builds: 1 keeps functions and lines for backtraces, 2 adds locals")
option(MK_PRECOMPILED_HEADERS "Precompile the heavy Qt, standard and test headers per target" ON)

# Paths inside the checkout appear relative to it in objects and debug information, so the same
# commit compiles to the same bytes in any folder and the cache keys match.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=")

if(MK_USE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(MK_CCACHE_PROGRAM ccache)
  if(MK_CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${MK_CCACHE_PROGRAM}")
  endif()
endif()
if(CMAKE_CXX_COMPILER_LAUNCHER)
  list(GET CMAKE_CXX_COMPILER_LAUNCHER -1 mk_launcher)
  get_filename_component(mk_launcher_name "${mk_launcher}" NAME)
  if(mk_launcher_name STREQUAL "ccache")
    # The settings travel with the compile commands rather than a machine's ccache.conf: paths
    # under the checkout are hashed relative to it, and precompiled headers may be reused.
    find_program(MK_ENV_PROGRAM env REQUIRED)
    set(CMAKE_CXX_COMPILER_LAUNCHER
      "${MK_ENV_PROGRAM}" "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "CCACHE_NOHASHDIR=1"
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "${mk_launcher}")
  endif()
endif()

if(MK_FAST_LINKER AND NOT MK_LINKER_CHECKED STREQUAL "${CMAKE_CXX_COMPILER}")
  include(CheckCXXSourceCompiles)
  unset(MK_LINKER_FLAG CACHE)
  foreach(linker mold lld)
    set(CMAKE_REQUIRED_LINK_OPTIONS "-fuse-ld=${linker}")
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("int main() { return 0; }" MK_LINKER_${linker}_WORKS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(MK_LINKER_${linker}_WORKS)
      set(MK_LINKER_FLAG "-fuse-ld=${linker}" CACHE INTERNAL "")
      break()
    endif()
  endforeach()
  set(MK_LINKER_CHECKED "${CMAKE_CXX_COMPILER}" CACHE INTERNAL "")
endif()
if(MK_FAST_LINKER AND MK_LINKER_FLAG)
  message(STATUS "Linker: ${MK_LINKER_FLAG}")
  add_link_options("${MK_LINKER_FLAG}")
endif()

# The last -g wins, so this lowers the level CMAKE_CXX_FLAGS_DEBUG sets.
if(NOT MK_DEBUG_INFO_LEVEL MATCHES "^[0-3]$")
  message(FATAL_ERROR "MK_DEBUG_INFO_LEVEL must be 0 to 3, not '${MK_DEBUG_INFO_LEVEL}'")
endif()
add_compile_options("$<$<CONFIG:Debug>:-g${MK_DEBUG_INFO_LEVEL}>")

# Headers nearly every library source includes, directly or through the foundation headers.
set(MK_LIBRARY_PRECOMPILED_HEADERS
  <QByteArray> <QHash> <QList> <QObject> <QString> <QStringList>
  <algorithm> <functional> <memory> <optional> <string> <vector>)
# Test sources include GoogleTest and mostly also the Qt test helpers.
set(MK_TEST_PRECOMPILED_HEADERS ${MK_LIBRARY_PRECOMPILED_HEADERS} <gtest/gtest.h>)

function(mk_precompile_headers target)
  if(MK_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
