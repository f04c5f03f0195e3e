# Scripts the program runs in its script engine or its hidden web page, made from npm packages
# pinned in tools/package.json (installed by scripts/setup): bundles written by esbuild through
# tools/js_bundles/mk_bundle_js.mjs, and files taken from a package as they are. Each lands in
# the assets folder beside the program, the tests and the benchmarks; the target
# mk_script_assets builds them all, and those executables depend on it.
set(MK_SCRIPT_ASSET_DIRS
  "${CMAKE_BINARY_DIR}/main/assets" "${CMAKE_BINARY_DIR}/tests/assets" "${CMAKE_BINARY_DIR}/bench/assets")
set(MK_NODE_MODULES_DIR "${CMAKE_SOURCE_DIR}/tools/node_modules")
find_program(MK_NODE_EXECUTABLE node)
if(MK_NODE_EXECUTABLE AND EXISTS "${MK_NODE_MODULES_DIR}/esbuild/package.json")
  set(MK_HAVE_SCRIPT_ASSETS ON)
else()
  set(MK_HAVE_SCRIPT_ASSETS OFF)
  message(WARNING "node or tools/node_modules is missing; run scripts/setup. Code highlighting "
                  "and diagrams are left out of this build.")
endif()
if(NOT TARGET mk_script_assets)
  add_custom_target(mk_script_assets ALL)
endif()

# The copies of `first` in the other asset folders, as commands for add_custom_command.
function(mk_script_asset_copy_commands out relative)
  set(commands)
  list(GET MK_SCRIPT_ASSET_DIRS 0 first_dir)
  foreach(dir IN LISTS MK_SCRIPT_ASSET_DIRS)
    if(NOT dir STREQUAL first_dir)
      list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E copy "${first_dir}/${relative}" "${dir}/${relative}")
    endif()
  endforeach()
  set(${out} ${commands} PARENT_SCOPE)
endfunction()

function(mk_script_asset_outputs out relative)
  set(outputs)
  foreach(dir IN LISTS MK_SCRIPT_ASSET_DIRS)
    list(APPEND outputs "${dir}/${relative}")
  endforeach()
  set(${out} ${outputs} PARENT_SCOPE)
endfunction()

# mk_add_script_bundle(ENTRY <entry under tools/> OUTPUT <path under assets/>): the entry and
# everything it imports as one classic ES2016 script.
function(mk_add_script_bundle)
  cmake_parse_arguments(ARG "" "ENTRY;OUTPUT" "" ${ARGN})
  if(NOT MK_HAVE_SCRIPT_ASSETS)
    return()
  endif()
  list(GET MK_SCRIPT_ASSET_DIRS 0 first_dir)
  mk_script_asset_outputs(outputs "${ARG_OUTPUT}")
  mk_script_asset_copy_commands(copies "${ARG_OUTPUT}")
  add_custom_command(OUTPUT ${outputs}
    COMMAND "${MK_NODE_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tools/js_bundles/mk_bundle_js.mjs"
            "${CMAKE_SOURCE_DIR}/tools/${ARG_ENTRY}" "${first_dir}/${ARG_OUTPUT}"
    ${copies}
    DEPENDS "${CMAKE_SOURCE_DIR}/tools/${ARG_ENTRY}"
            "${CMAKE_SOURCE_DIR}/tools/js_bundles/mk_bundle_js.mjs"
            "${CMAKE_SOURCE_DIR}/tools/highlight/mk_end_rule_in_place.js"
            "${CMAKE_SOURCE_DIR}/tools/highlight/mk_group_copies.js"
            "${CMAKE_SOURCE_DIR}/tools/package-lock.json"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}/tools"
    COMMENT "Bundling ${ARG_OUTPUT}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "${ARG_OUTPUT}" name)
  add_custom_target(mk_script_asset_${name} DEPENDS ${outputs})
  add_dependencies(mk_script_assets mk_script_asset_${name})
endfunction()

# mk_add_script_file(SOURCE <file> OUTPUT <path under assets/>): a file copied as it is, from an
# npm package (a path under tools/node_modules) or from the repository's assets.
function(mk_add_script_file)
  cmake_parse_arguments(ARG "" "SOURCE;OUTPUT" "" ${ARGN})
  if(NOT EXISTS "${ARG_SOURCE}")
    if(MK_HAVE_SCRIPT_ASSETS)
      message(WARNING "${ARG_SOURCE} is missing; run scripts/setup.")
    endif()
    return()
  endif()
  mk_script_asset_outputs(outputs "${ARG_OUTPUT}")
  set(commands)
  foreach(output IN LISTS outputs)
    list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E copy "${ARG_SOURCE}" "${output}")
  endforeach()
  add_custom_command(OUTPUT ${outputs} ${commands} DEPENDS "${ARG_SOURCE}" VERBATIM)
  string(MAKE_C_IDENTIFIER "${ARG_OUTPUT}" name)
  add_custom_target(mk_script_asset_${name} DEPENDS ${outputs})
  add_dependencies(mk_script_assets mk_script_asset_${name})
endfunction()

# The code highlighter: highlight.js's core and the editor's grammars.
mk_add_script_bundle(ENTRY highlight/mk_highlight_entry.js OUTPUT highlight/mk_highlight.js)
# The Mermaid host page and the library it loads.
mk_add_script_file(SOURCE "${MK_NODE_MODULES_DIR}/mermaid/dist/mermaid.min.js"
                   OUTPUT mermaid/mermaid.min.js)
mk_add_script_file(SOURCE "${CMAKE_SOURCE_DIR}/assets/mermaid/mermaid_host.html"
                   OUTPUT mermaid/mermaid_host.html)
# The math typesetter: MathJax with TeX input, SVG output and every TeX package.
mk_add_script_bundle(ENTRY mathjax/mk_mathjax_entry.js OUTPUT mathjax/mk_mathjax.js)
