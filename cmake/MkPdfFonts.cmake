# The PDF export embeds ten fonts as the application assets ":/assets/fonts/<name>". They are
# copied from Debian's font packages (installed by scripts/setup) when CMake configures.
function(mk_add_pdf_fonts target)
  if(NOT TARGET ${target})
    return()
  endif()
  set(roboto /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF)
  set(noto /usr/share/fonts/truetype/noto)
  set(fonts
    "Roboto-Regular.ttf=${roboto}/Roboto-Regular.ttf"
    "Roboto-Bold.ttf=${roboto}/Roboto-Bold.ttf"
    "Roboto-Italic.ttf=${roboto}/Roboto-Italic.ttf"
    "Roboto-BoldItalic.ttf=${roboto}/Roboto-BoldItalic.ttf"
    "DroidSansFallback.ttf=/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"
    "NotoSansMath-Regular.ttf=${noto}/NotoSansMath-Regular.ttf"
    "NotoSansSymbols2-Regular.ttf=${noto}/NotoSansSymbols2-Regular.ttf"
    "DejaVuSansMono.ttf=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
    "DejaVuSansMono-Bold.ttf=/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
    "DejaVuSansMono-Oblique.ttf=/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf")
  set(directory "${CMAKE_BINARY_DIR}/assets/fonts")
  set(files)
  foreach(entry IN LISTS fonts)
    string(REGEX MATCH "^[^=]+" name "${entry}")
    string(REGEX REPLACE "^[^=]+=" "" source "${entry}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "The PDF export's font ${source} is missing; run scripts/setup")
    endif()
    configure_file("${source}" "${directory}/${name}" COPYONLY)
    list(APPEND files "${directory}/${name}")
  endforeach()
  # Written out as a C++ array, some 30 MB of fonts take the compiler twenty seconds, so rcc
  # writes their object itself; every program that links the target links the object. Fonts are
  # compressed already; compressing again only slows the build.
  set(entries "")
  foreach(file IN LISTS files)
    get_filename_component(name "${file}" NAME)
    string(APPEND entries "    <file alias=\"${name}\">${file}</file>\n")
  endforeach()
  set(qrc "${CMAKE_CURRENT_BINARY_DIR}/mk_pdf_fonts.qrc")
  file(CONFIGURE OUTPUT "${qrc}" CONTENT
    "<RCC>\n  <qresource prefix=\"/assets/fonts\">\n${entries}  </qresource>\n</RCC>\n")
  qt_add_big_resources(objects "${qrc}" OPTIONS --no-compress)
  add_custom_target(${target}_pdf_fonts DEPENDS ${objects})
  add_dependencies(${target} ${target}_pdf_fonts)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    # A shared library carries the fonts once, for every program that loads it.
    set_target_properties(rcc_object_mk_pdf_fonts PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(${target} PRIVATE ${objects})
  else()
    target_link_libraries(${target} INTERFACE ${objects})
  endif()
endfunction()
