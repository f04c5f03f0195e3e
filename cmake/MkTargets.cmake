# Project libraries that have no sources yet are skipped; links to them are dropped. The
# vector-graphics libraries `woff2`, `pictavia` and `pictavia_svg` are project libraries without
# the prefix.
function(mk_resolve_links out)
  set(result)
  foreach(item IN LISTS ARGN)
    if(item MATCHES "^mk_" OR item STREQUAL "woff2" OR item STREQUAL "pictavia"
       OR item STREQUAL "pictavia_svg")
      list(APPEND result "$<TARGET_NAME_IF_EXISTS:${item}>")
    else()
      list(APPEND result "${item}")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The files directly in each of FLAT_FOLDERS, without sub-folders, appended to `out`: for a folder
# whose sub-folders belong to other targets.
function(mk_append_flat_folder_sources out)
  set(sources ${${out}})
  foreach(folder IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS
      "${CMAKE_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/${folder}/*.h")
    list(APPEND sources ${found})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Each library collects the sources of its folders, so adding a file needs no list edit.
# Folders are relative to the source root and must not overlap between libraries; FLAT_FOLDERS
# contribute only the files directly in them.
function(mk_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;FLAT_FOLDERS;LINKS;PUBLIC_LINKS;PRECOMPILE" ${ARGN})
  set(sources)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${CMAKE_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/${folder}/*.h")
    list(APPEND sources ${found})
  endforeach()
  mk_append_flat_folder_sources(sources ${ARG_FLAT_FOLDERS})
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(NOT compiled)
    return() # Not built yet.
  endif()
  add_library(${name} ${mk_library_type} ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}")
  mk_resolve_links(links ${ARG_PUBLIC_LINKS} ${ARG_LINKS})
  target_link_libraries(${name} PUBLIC ${links})
  mk_unity_sources(${name} ${compiled})
  if("Qt6::Widgets" IN_LIST links)
    mk_precompile_headers(${name} WIDGETS HEADERS ${ARG_PRECOMPILE})
  else()
    mk_precompile_headers(${name} HEADERS ${ARG_PRECOMPILE})
  endif()
endfunction()

# Paths of the checkout and build tree for the tests, compiled in one small library so that no
# other test source carries an absolute path (which would defeat the cache in a fresh clone).
function(mk_test_support)
  if(TARGET mk_test_support)
    return()
  endif()
  add_library(mk_test_support STATIC
    "${CMAKE_SOURCE_DIR}/tests/support/mk_test_paths.cpp"
    "${CMAKE_SOURCE_DIR}/tests/support/mk_test_paths.h")
  target_include_directories(mk_test_support PUBLIC "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(mk_test_support PUBLIC Qt6::Core)
  target_compile_definitions(mk_test_support PRIVATE
    MK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MK_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# The test main for one kind of application object (core, gui, widgets or webengine: widgets
# with the web engine's settings), compiled once for every test executable of that kind.
function(mk_test_main kind)
  set(target mk_test_main_${kind})
  if(TARGET ${target})
    return()
  endif()
  add_library(${target} OBJECT "${CMAKE_SOURCE_DIR}/tests/support/mk_test_main.cpp")
  target_link_libraries(${target} PRIVATE GTest::gtest)
  if(kind STREQUAL "core")
    target_link_libraries(${target} PRIVATE Qt6::Core)
  elseif(kind STREQUAL "gui")
    target_compile_definitions(${target} PRIVATE MK_TEST_GUI)
    target_link_libraries(${target} PRIVATE Qt6::Gui)
  else()
    target_compile_definitions(${target} PRIVATE MK_TEST_WIDGETS)
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
    if(kind STREQUAL "webengine")
      target_compile_definitions(${target} PRIVATE MK_TEST_WEBENGINE)
    endif()
  endif()
endfunction()

# One test executable per library; a test main picks the offscreen platform when none is set.
function(mk_test name)
  cmake_parse_arguments(ARG "WIDGETS;GUI;WEBENGINE" ""
    "FOLDERS;FLAT_FOLDERS;EXCLUDE;LINKS;TEST_PROPERTIES;PRECOMPILE" ${ARGN})
  set(test_sources)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${CMAKE_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/${folder}/*.h")
    list(APPEND test_sources ${found})
  endforeach()
  mk_append_flat_folder_sources(test_sources ${ARG_FLAT_FOLDERS})
  if(NOT test_sources)
    return() # No tests yet.
  endif()
  list(REMOVE_ITEM test_sources ${ARG_EXCLUDE})
  mk_test_support()
  # Older tests name the paths as macros; only the files that do get them (and miss the cache in
  # a fresh clone). Such a file is found when CMake configures, and compiles alone because its
  # definitions are its own.
  set(batched)
  foreach(source IN LISTS test_sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    file(STRINGS "${source}" uses REGEX "MK_(SOURCE|FIXTURES|BINARY)_DIR" LIMIT_COUNT 1)
    if(uses)
      set_source_files_properties("${source}" PROPERTIES COMPILE_DEFINITIONS
        "MK_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\";MK_FIXTURES_DIR=\"${CMAKE_SOURCE_DIR}/tests/fixtures\";MK_BINARY_DIR=\"${CMAKE_BINARY_DIR}\"")
    else()
      list(APPEND batched "${source}")
    endif()
  endforeach()
  if(ARG_WEBENGINE)
    set(ARG_WIDGETS ON)
    set(main_kind webengine)
  elseif(ARG_WIDGETS)
    set(main_kind widgets)
  elseif(ARG_GUI)
    set(main_kind gui)
  else()
    set(main_kind core)
  endif()
  mk_test_main(${main_kind})
  add_executable(${name} ${test_sources})
  target_link_libraries(${name} PRIVATE mk_test_main_${main_kind})
  # Test sources batch like the libraries' (see mk_unity_sources).
  mk_unity_sources(${name} ${batched})
  if(ARG_WIDGETS)
    mk_precompile_headers(${name} TESTS WIDGETS HEADERS ${ARG_PRECOMPILE})
  else()
    mk_precompile_headers(${name} TESTS HEADERS ${ARG_PRECOMPILE})
  endif()
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  mk_resolve_links(links ${ARG_LINKS})
  target_link_libraries(${name} PRIVATE ${links} mk_test_support GTest::gtest GTest::gmock Qt6::Test)
  # Thousands of processes start this program for one case each; at a fixed address it has no
  # relocations of its own to apply at every start.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  elseif(ARG_GUI)
    target_link_libraries(${name} PRIVATE Qt6::Gui)
  endif()
  # Each case runs as its own process, so CTest spreads them over the cores; the timeout bounds
  # a hung child process or crash test.
  set(sanitizer_properties)
  if(MK_SANITIZE AND ARG_WEBENGINE)
    # Chromium inside Qt's web engine frees some of its own objects through a base of another
    # size on purpose; that check is off for these programs alone, the rest stays.
    set(sanitizer_properties ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::new_delete_type_mismatch=0")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${mk_test_discovery_mode}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120 ${sanitizer_properties}
    ${ARG_TEST_PROPERTIES})
endfunction()
