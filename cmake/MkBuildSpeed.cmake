# Build speed: a compiler cache that a fresh clone in another folder can hit, a fast linker when
# one is installed, and lighter debug information in Debug builds. Each piece falls back to the
# plain toolchain when its tool is missing or turned off.

option(MK_USE_CCACHE "Compile through ccache when it is installed and no launcher is given" ON)
option(MK_FAST_LINKER "Link with mold or lld when one is installed" ON)
# CI runs read no debugger's information, so their Debug builds carry none unless asked.
if("$ENV{CI}" STREQUAL "true")
  set(mk_default_debug_info_level 0)
else()
  set(mk_default_debug_info_level 1)
endif()
set(MK_DEBUG_INFO_LEVEL ${mk_default_debug_info_level} CACHE STRING
  "Debug information of Debug builds: 0 none (CI's default), 1 keeps functions and lines for backtraces, 2 adds locals")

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
    # The settings travel with the compile commands rather than a machine's ccache.conf, so
    # paths under the checkout are hashed relative to it wherever it is. The sloppiness lets ccache
    # cache the precompiled headers and the objects built with them: a precompiled header's bytes
    # differ from one compile to the next, so objects of two clones match only when both clones
    # took their header from the cache.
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

# Static libraries as thin archives: an archive names its objects instead of copying them, so
# relinking after one changed object does not rewrite a library of a few hundred megabytes first.
option(MK_THIN_ARCHIVES "Build the static libraries as thin archives" ON)
if(MK_THIN_ARCHIVES AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE)
  set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qc --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> q --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
endif()

# The last -g wins, so this lowers the level CMAKE_CXX_FLAGS_DEBUG sets.
if(NOT MK_DEBUG_INFO_LEVEL MATCHES "^[0-3]$")
  message(FATAL_ERROR "MK_DEBUG_INFO_LEVEL must be 0 to 3, not '${MK_DEBUG_INFO_LEVEL}'")
endif()
add_compile_options("$<$<CONFIG:Debug>:-g${MK_DEBUG_INFO_LEVEL}>")

# Whether a compiler cache serves this build. A cold build (CI's, or a fresh clone with
# CCACHE_DISABLE=1) has no cached objects to keep hitting and rebuilds nothing afterwards.
set(mk_compiler_cache_in_effect OFF)
if(mk_launcher_name STREQUAL "ccache" AND NOT "$ENV{CCACHE_DISABLE}" MATCHES "^(1|[Tt]rue|[Yy]es)$")
  set(mk_compiler_cache_in_effect ON)
endif()

# A developer's build: a Debug build that a compiler cache serves, rebuilt after every edit.
set(mk_developer_build OFF)
if(mk_compiler_cache_in_effect AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(mk_developer_build ON)
endif()

# `value` itself, or where it is AUTO, `cached` when a compiler cache is in effect and `cold` when
# none is.
function(mk_resolve_auto out value cached cold)
  if(NOT value STREQUAL "AUTO")
    set(${out} "${value}" PARENT_SCOPE)
  elseif(mk_compiler_cache_in_effect)
    set(${out} "${cached}" PARENT_SCOPE)
  else()
    set(${out} "${cold}" PARENT_SCOPE)
  endif()
endfunction()

# How the program's libraries link. In a Debug build that a compiler cache serves, a developer's,
# they are shared libraries, and the programs over them are not relinked when only a library's
# contents changed: an edit of a library's source then relinks that one library instead of every
# test program above it, a few seconds of each rebuild. A cold build links each program once
# anyway, and release builds ship one program, so AUTO keeps static libraries there and in other
# build types.
set(MK_LIBRARY_TYPE AUTO CACHE STRING "The program's libraries: STATIC, SHARED or AUTO")
if(MK_LIBRARY_TYPE STREQUAL "AUTO")
  if(mk_developer_build)
    set(mk_library_type SHARED)
  else()
    set(mk_library_type STATIC)
  endif()
elseif(MK_LIBRARY_TYPE MATCHES "^(STATIC|SHARED)$")
  set(mk_library_type "${MK_LIBRARY_TYPE}")
else()
  message(FATAL_ERROR "MK_LIBRARY_TYPE must be STATIC, SHARED or AUTO, not '${MK_LIBRARY_TYPE}'")
endif()
if(mk_library_type STREQUAL "SHARED")
  # A program whose own objects are unchanged keeps its link: it loads the libraries by name.
  set(CMAKE_LINK_DEPENDS_NO_SHARED ON)
endif()
message(STATUS "Libraries: ${mk_library_type}")

# GCC collects its garbage once its heap passes 128 MB and then whenever it doubles. A batch of the
# developer layout allocates some 600 MB to 1.2 GB beside its precompiled header, and one late
# collection over that heap takes a sixth of its compile; with a first bound of 1 GB most units
# need none, for 100 to 200 MB more memory per job. A cold build's batches of a whole target keep
# the compiler's bound, so two jobs still fit their 2 GB each. AUTO is 1024 where a compiler cache
# is in effect and 0 (the compiler's own bound) where none is.
set(MK_GCC_GC_HEAP_MB AUTO CACHE STRING "Heap size in MB before GCC's first garbage collection: 0 keeps GCC's, or AUTO")
mk_resolve_auto(mk_gcc_gc_heap_mb "${MK_GCC_GC_HEAP_MB}" 1024 0)
if(NOT mk_gcc_gc_heap_mb MATCHES "^[0-9]+$")
  message(FATAL_ERROR "MK_GCC_GC_HEAP_MB must be a number of MB or AUTO, not '${MK_GCC_GC_HEAP_MB}'")
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND mk_gcc_gc_heap_mb GREATER 0)
  math(EXPR mk_gcc_gc_heap_kb "${mk_gcc_gc_heap_mb} * 1024")
  add_compile_options("--param=ggc-min-heapsize=${mk_gcc_gc_heap_kb}")
endif()

# Bounded unity builds: each batch compiles several sources as one translation unit, so the Qt,
# standard and test-framework headers are parsed, and their inline templates compiled, once per
# batch instead of once per file. The batch files include the sources by their path from the
# checkout root, which keeps them (and the cache keys) the same in every clone.
# - FOLDER: up to MK_UNITY_BATCH_SIZE sources of one folder. Batches never span folders, so a new
#   file reshuffles only its own folder and the cache keeps serving the rest. A batch closes at
#   MK_UNITY_BATCH_SIZE sources, or before its sources would pass MK_UNITY_BATCH_BYTES together:
#   a large source compiles alone or beside one other and small ones share a batch by up to eight,
#   so the rebuild after an edit of one source stays at a few seconds while the tree has about as
#   many units as batches of four made. A source's size is read when CMake configures.
# - TARGET: up to MK_COLD_UNITY_BATCH_SIZE sources of a target in path order, across its folders:
#   a quarter as many units, for builds that compile everything once. Each of two jobs then needs
#   up to about 2 GB.
# AUTO picks FOLDER where a compiler cache is in effect and TARGET where none is.
set(MK_UNITY_LAYOUT AUTO CACHE STRING "Unity batches: FOLDER, TARGET or AUTO")
# A build folder from before the size bound holds four sources per batch, which with the bound
# would make more, smaller units; it moves to the new default once.
if(NOT DEFINED CACHE{MK_UNITY_BATCH_BYTES} AND "$CACHE{MK_UNITY_BATCH_SIZE}" STREQUAL "4")
  set(MK_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch; 1 compiles each source alone" FORCE)
endif()
set(MK_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch; 1 compiles each source alone")
set(MK_UNITY_BATCH_BYTES 40000 CACHE STRING
  "Summed size in bytes past which a batch of the FOLDER layout takes no further source; 0 for none")
set(MK_COLD_UNITY_BATCH_SIZE 24 CACHE STRING "Sources per unity batch of the TARGET layout")
mk_resolve_auto(mk_unity_layout "${MK_UNITY_LAYOUT}" FOLDER TARGET)
if(mk_unity_layout STREQUAL "FOLDER")
  set(mk_unity_batch_size ${MK_UNITY_BATCH_SIZE})
  set(mk_unity_batch_bytes ${MK_UNITY_BATCH_BYTES})
elseif(mk_unity_layout STREQUAL "TARGET")
  set(mk_unity_batch_size ${MK_COLD_UNITY_BATCH_SIZE})
  set(mk_unity_batch_bytes 0)
else()
  message(FATAL_ERROR "MK_UNITY_LAYOUT must be FOLDER, TARGET or AUTO, not '${MK_UNITY_LAYOUT}'")
endif()
if(NOT mk_unity_batch_bytes MATCHES "^[0-9]+$")
  message(FATAL_ERROR "MK_UNITY_BATCH_BYTES must be a number of bytes, not '${MK_UNITY_BATCH_BYTES}'")
endif()
if(mk_unity_batch_bytes GREATER 0)
  message(STATUS "Unity batches: ${mk_unity_layout}, up to ${mk_unity_batch_size} sources and ${mk_unity_batch_bytes} bytes each")
else()
  message(STATUS "Unity batches: ${mk_unity_layout}, ${mk_unity_batch_size} sources each")
endif()

function(mk_unity_sources target)
  if(NOT mk_unity_batch_size GREATER 1)
    return()
  endif()
  set(compiled ${ARGN})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  list(SORT compiled)
  set(batch_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity")
  set(batches)
  set(folder "")
  set(content "")
  set(count 0)
  set(bytes 0)
  set(index 0)
  foreach(source IN LISTS compiled ITEMS "<end>")
    if(mk_unity_layout STREQUAL "TARGET")
      set(source_folder "${CMAKE_SOURCE_DIR}/${target}")
    else()
      get_filename_component(source_folder "${source}" DIRECTORY)
    endif()
    set(size 0)
    if(mk_unity_batch_bytes GREATER 0 AND NOT source STREQUAL "<end>" AND EXISTS "${source}")
      file(SIZE "${source}" size)
    endif()
    math(EXPR bytes_with_source "${bytes} + ${size}")
    if(count GREATER 0 AND (source STREQUAL "<end>" OR NOT source_folder STREQUAL folder
                    OR count EQUAL mk_unity_batch_size
                    OR (mk_unity_batch_bytes GREATER 0 AND bytes_with_source GREATER mk_unity_batch_bytes)))
      file(RELATIVE_PATH name "${CMAKE_SOURCE_DIR}" "${folder}")
      string(REGEX REPLACE "[^A-Za-z0-9]" "_" name "${name}")
      math(EXPR index "${index} + 1")
      set(batch "${batch_dir}/${name}_${index}.cpp")
      # CONFIGURE writes only when the text changed, so a reconfigure rebuilds nothing.
      file(CONFIGURE OUTPUT "${batch}" CONTENT "${content}" @ONLY)
      list(APPEND batches "${batch}")
      set(content "")
      set(count 0)
      set(bytes 0)
    endif()
    if(source STREQUAL "<end>")
      break()
    endif()
    if(NOT source_folder STREQUAL folder)
      set(index 0)
    endif()
    set(folder "${source_folder}")
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${source}")
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR bytes "${bytes} + ${size}")
  endforeach()
  # The sources stay in the target for editors and moc, but only the batches are compiled.
  set_source_files_properties(${compiled} PROPERTIES HEADER_FILE_ONLY ON)
  set_source_files_properties(${batches} PROPERTIES SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${batches})
  # A source that is not the main file looks like a header to gcc, which then warns about its
  # anonymous-namespace types; in a batch that warning says nothing about the code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Precompiled headers: the Qt, standard and test-framework headers that most sources include,
# parsed once per target instead of once per batch. AUTO, which older build folders hold in their
# cache, is ON.
set(MK_PRECOMPILE_HEADERS ON CACHE STRING "Precompiled headers: ON or OFF")
if(MK_PRECOMPILE_HEADERS STREQUAL "AUTO")
  set(mk_precompile_headers ON)
else()
  set(mk_precompile_headers "${MK_PRECOMPILE_HEADERS}")
endif()
message(STATUS "Precompiled headers: ${mk_precompile_headers}")

# With gcc a target's header (some 200 MB with the widgets and test frameworks) takes about 10 CPU
# seconds to build, and loading it instead of parsing the headers saves about one second per batch,
# so a target of fewer units than this compiles without one. Clang builds its header in a few
# seconds and saves more per batch (about a tenth of a cold build's CPU time across the tree), so
# with clang any target of two units has one.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(mk_default_precompile_headers_min_units 2)
else()
  set(mk_default_precompile_headers_min_units 12)
endif()
set(MK_PRECOMPILE_HEADERS_MIN_UNITS ${mk_default_precompile_headers_min_units} CACHE STRING
  "Fewest compiled units of a target with a precompiled header")

# The JSON library defines its string literals inline, and their bodies instantiate its whole
# parser in every unit that includes it, some 1.5 CPU seconds each; in the precompiled header that
# happens once per target.
set(mk_common_precompiled_headers
  <algorithm> <chrono> <cmath> <functional> <memory> <optional> <utility> <vector>
  <QByteArray> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject> <QPointer>
  <QRegularExpression> <QSet> <QString> <QStringList> <QColor> <QImage> <QPainter>
  <QCoroTask> <nlohmann/json.hpp>)

# The executables of `directory` that link one of the program's libraries share the precompiled
# header of one small host library, which links `base` (a library that brings Qt's core, its
# graphics and QCoro). They are the benchmarks: seventy programs of one source each, which spent
# most of their compile time on these headers, and too small for a header of their own.
function(mk_share_precompiled_headers directory base)
  if(NOT mk_precompile_headers OR NOT TARGET ${base})
    return()
  endif()
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  string(MAKE_C_IDENTIFIER "${directory}" name)
  set(host "mk_${name}_precompiled_headers")
  set(source "${CMAKE_BINARY_DIR}/${host}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// Only builds the precompiled header.\n")
  add_library(${host} STATIC "${source}")
  target_link_libraries(${host} PRIVATE ${base})
  target_precompile_headers(${host} PRIVATE ${mk_common_precompiled_headers})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND "${links}" MATCHES "(^|;)mk_")
      target_precompile_headers(${target} REUSE_FROM ${host})
    endif()
  endforeach()
endfunction()

# TESTS adds the test frameworks, WIDGETS the common widgets. HEADERS names the program's own
# headers, from an include folder, that most of the target's sources include; they join the
# FOLDER layout's header only, where many small batches would each parse them, while a cold
# build's batches of a whole target parse them a few times anyway.
function(mk_precompile_headers target)
  if(NOT mk_precompile_headers)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(units 0)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$")
      get_source_file_property(header_only "${source}" HEADER_FILE_ONLY)
      if(NOT header_only)
        math(EXPR units "${units} + 1")
      endif()
    endif()
  endforeach()
  if(units LESS MK_PRECOMPILE_HEADERS_MIN_UNITS)
    return()
  endif()
  cmake_parse_arguments(ARG "TESTS;WIDGETS" "" "HEADERS" ${ARGN})
  set(headers ${mk_common_precompiled_headers})
  if(ARG_WIDGETS)
    list(APPEND headers <QApplication> <QHBoxLayout> <QLabel> <QVBoxLayout> <QWidget>)
  endif()
  if(ARG_TESTS)
    list(APPEND headers <gtest/gtest.h> <QSignalSpy> <QTemporaryDir> <QTest>)
  endif()
  # Named through the include path, so the header list holds no path of this checkout.
  if(mk_unity_layout STREQUAL "FOLDER")
    foreach(header IN LISTS ARG_HEADERS)
      list(APPEND headers "<${header}>")
    endforeach()
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Whether the benchmarks are part of the default build. AUTO builds them everywhere but in a Debug
# build that a compiler cache serves, a developer's: there a change low in the libraries would
# relink some seventy benchmark programs of about 190 MB each, most of the rebuild after editing
# one source. Benchmarks are run from Release builds, and CI's cold build still compiles them all;
# `--target mk_benchmarks` builds them in any build.
set(MK_BENCHMARKS_IN_ALL AUTO CACHE STRING "Benchmarks in the default build: ON, OFF or AUTO")
function(mk_benchmarks_target directory)
  set(in_all "${MK_BENCHMARKS_IN_ALL}")
  if(in_all STREQUAL "AUTO")
    if(mk_developer_build)
      set(in_all OFF)
    else()
      set(in_all ON)
    endif()
  endif()
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  set(programs)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND programs ${target})
    endif()
  endforeach()
  add_custom_target(mk_benchmarks)
  if(programs)
    add_dependencies(mk_benchmarks ${programs})
    if(NOT in_all)
      # A program a test needs is still built with that test.
      set_target_properties(${programs} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endif()
  message(STATUS "Benchmarks in the default build: ${in_all}")
endfunction()

# When a test program's cases are listed for CTest. After every link (POST_BUILD), a rebuild after
# one edit also runs each relinked test program and a CMake script over its thousands of cases, a
# second or two each; listed when CTest starts (PRE_TEST), only a program newer than its list is
# run again. AUTO lists them when CTest starts where a compiler cache is in effect, a developer's
# build that relinks often, and after the link in a cold build, whose links all run beside the
# compiles.
set(MK_TEST_DISCOVERY AUTO CACHE STRING "When the test cases are listed: POST_BUILD, PRE_TEST or AUTO")
mk_resolve_auto(mk_test_discovery_mode "${MK_TEST_DISCOVERY}" PRE_TEST POST_BUILD)
if(NOT mk_test_discovery_mode MATCHES "^(POST_BUILD|PRE_TEST)$")
  message(FATAL_ERROR "MK_TEST_DISCOVERY must be POST_BUILD, PRE_TEST or AUTO, not '${MK_TEST_DISCOVERY}'")
endif()
