# Project libraries that have no sources yet are skipped; links to them are dropped.
function(mk_resolve_links out)
  set(result)
  foreach(item IN LISTS ARGN)
    if(item MATCHES "^mk_")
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
  cmake_parse_arguments(ARG "" "" "FOLDERS;FLAT_FOLDERS;LINKS;PUBLIC_LINKS" ${ARGN})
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
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}")
  mk_resolve_links(links ${ARG_PUBLIC_LINKS} ${ARG_LINKS})
  target_link_libraries(${name} PUBLIC ${links})
endfunction()

# One test executable per library; a test main picks the offscreen platform when none is set.
function(mk_test name)
  cmake_parse_arguments(ARG "WIDGETS;GUI" "" "FOLDERS;FLAT_FOLDERS;LINKS" ${ARGN})
  set(sources "${CMAKE_SOURCE_DIR}/tests/support/mk_test_main.cpp")
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${CMAKE_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/${folder}/*.h")
    list(APPEND sources ${found})
  endforeach()
  mk_append_flat_folder_sources(sources ${ARG_FLAT_FOLDERS})
  list(LENGTH sources count)
  if(count LESS 2)
    return() # No tests yet.
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  mk_resolve_links(links ${ARG_LINKS})
  target_link_libraries(${name} PRIVATE ${links} GTest::gtest GTest::gmock Qt6::Test)
  if(ARG_WIDGETS)
    target_compile_definitions(${name} PRIVATE MK_TEST_WIDGETS)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  elseif(ARG_GUI)
    target_compile_definitions(${name} PRIVATE MK_TEST_GUI)
    target_link_libraries(${name} PRIVATE Qt6::Gui)
  endif()
  target_compile_definitions(${name} PRIVATE
    MK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MK_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    MK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
