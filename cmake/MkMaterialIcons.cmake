# The Material glyphs that the views draw (mkMaterialIcon), compiled as ":/icons/material/<style>/
# <name>.svg" from the package pinned in tools/package.json (installed by scripts/setup). Only the
# glyphs listed here are shipped; add a line for a new one.
set(MK_MATERIAL_ICONS
  filled/arrow_back
  filled/close
  filled/cloud_off
  filled/keyboard_arrow_down
  filled/sync
  filled/warning
  outlined/cloud_done
  outlined/cloud_off
  outlined/delete
  outlined/description
  outlined/event_note
  outlined/folder
  outlined/help_outline
  outlined/schedule
  outlined/sync_problem
  outlined/vertical_split
  outlined/warning
)

function(mk_add_material_icons target)
  if(NOT TARGET ${target})
    return()
  endif()
  set(package "${CMAKE_SOURCE_DIR}/tools/node_modules/@material-design-icons/svg")
  set(directory "${CMAKE_BINARY_DIR}/assets/icons/material")
  set(files)
  foreach(icon IN LISTS MK_MATERIAL_ICONS)
    set(source "${package}/${icon}.svg")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "The icon ${source} is missing; run scripts/setup")
    endif()
    configure_file("${source}" "${directory}/${icon}.svg" COPYONLY)
    list(APPEND files "${directory}/${icon}.svg")
  endforeach()
  qt_add_resources(${target} mk_material_icons PREFIX "/icons/material" BASE "${directory}"
    FILES ${files})
endfunction()
