# The Material glyphs that the views draw (mkMaterialIcon), compiled as ":/icons/material/<style>/
# <name>.svg" from the package pinned in tools/package.json (installed by scripts/setup). Only the
# glyphs listed here are shipped; add a line for a new one.
set(MK_MATERIAL_ICONS
  filled/add
  filled/apps
  filled/arrow_back
  filled/arrow_downward
  filled/arrow_forward
  filled/arrow_upward
  filled/audiotrack
  filled/broken_image
  filled/calendar_today
  filled/call_split
  filled/center_focus_strong
  filled/check
  filled/check_circle
  filled/check_circle_outline
  filled/checklist
  filled/chevron_left
  filled/chevron_right
  filled/clear
  filled/close
  filled/close_fullscreen
  filled/cloud_off
  filled/code
  filled/content_copy
  filled/content_cut
  filled/content_paste
  filled/content_paste_go
  filled/crop_square
  filled/delete_outline
  filled/drag_handle
  filled/draw
  filled/edit
  filled/edit_off
  filled/error_outline
  filled/exit_to_app
  filled/download
  filled/expand_less
  filled/expand_more
  filled/favorite
  filled/filter_none
  filled/fit_screen
  filled/flip_to_front
  filled/folder
  filled/folder_open
  filled/format_bold
  filled/format_indent_decrease
  filled/format_indent_increase
  filled/format_italic
  filled/format_list_bulleted
  filled/format_list_numbered
  filled/gesture
  filled/history
  filled/horizontal_rule
  filled/html
  filled/image_not_supported
  filled/insights
  filled/keyboard_arrow_down
  filled/keyboard_arrow_left
  filled/keyboard_arrow_right
  filled/keyboard_arrow_up
  filled/language
  filled/link
  filled/manage_search
  filled/mic
  filled/more_vert
  filled/photo_camera
  filled/picture_as_pdf
  filled/radio_button_unchecked
  filled/redo
  filled/refresh
  filled/remove
  filled/repeat
  filled/save
  filled/save_as
  filled/search
  filled/search_off
  filled/select_all
  filled/settings
  filled/skip_next
  filled/skip_previous
  filled/sync
  filled/terminal
  filled/text_fields
  filled/toc
  filled/tune
  filled/undo
  filled/unfold_less
  filled/unfold_more
  filled/warning
  filled/zoom_in
  filled/zoom_out
  outlined/article
  outlined/check_box
  outlined/check_box_outline_blank
  outlined/cleaning_services
  outlined/cloud
  outlined/cloud_done
  outlined/cloud_off
  outlined/code
  outlined/create_new_folder
  outlined/delete
  outlined/description
  outlined/edit
  outlined/edit_note
  outlined/email
  outlined/event_note
  outlined/file_open
  outlined/folder
  outlined/folder_shared
  outlined/help_outline
  outlined/home
  outlined/image
  outlined/info
  outlined/insert_drive_file
  outlined/keyboard
  outlined/monitor_heart
  outlined/movie
  outlined/note_add
  outlined/policy
  outlined/privacy_tip
  outlined/psychology
  outlined/quiz
  outlined/restart_alt
  outlined/rocket_launch
  outlined/save
  outlined/schedule
  outlined/school
  outlined/slideshow
  outlined/splitscreen
  outlined/storage
  outlined/sync_problem
  outlined/table_view
  outlined/tune
  outlined/vertical_split
  outlined/visibility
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
