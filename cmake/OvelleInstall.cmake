# What `cmake --install` lays down, the desktop's way: the program and its page helper,
# its launcher entry, its icons in the hicolor theme and its AppStream metainfo, named
# after the app id.
# Everything else the program uses (starter quizzes, string tables, symbols) is compiled
# into it, so there is no data folder of its own.
include(GNUInstallDirs)

install(TARGETS ovelle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The helper the program draws PDF pages and decodes pictures in (PageHelper/).
install(TARGETS ovelle-pages RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/${OVELLE_EXECUTABLE})

set(_desktop_out ${PROJECT_BINARY_DIR}/generated/desktop)
configure_file(${PROJECT_SOURCE_DIR}/resources/desktop/ovelle.desktop.in
  ${_desktop_out}/${OVELLE_APP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/desktop/ovelle.metainfo.xml.in
  ${_desktop_out}/${OVELLE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_desktop_out}/${OVELLE_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_desktop_out}/${OVELLE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon sizes are rendered from the SVGs at build time, so only the drawings are kept
# in the repository. 16 and 32 come from a redraw on whole pixels: the full drawing's
# bubbles smear into gray at those sizes.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(_icon_dir ${PROJECT_SOURCE_DIR}/resources/icons)
set(_icon_pngs)
foreach(size 16 32 48 64 128 256 512)
  if(size LESS_EQUAL 32)
    set(_svg ${_icon_dir}/ovelle-small.svg)
  else()
    set(_svg ${_icon_dir}/ovelle.svg)
  endif()
  set(_png ${_desktop_out}/icons/${size}/${OVELLE_APP_ID}.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_desktop_out}/icons/${size}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${_png} ${_svg}
    DEPENDS ${_svg}
    COMMENT "Rendering the ${size}px app icon"
    VERBATIM)
  list(APPEND _icon_pngs ${_png})
  install(FILES ${_png}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(ovelle_icons ALL DEPENDS ${_icon_pngs})
install(FILES ${_icon_dir}/ovelle.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${OVELLE_APP_ID}.svg)

# The licence, where Debian looks for a package's copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${OVELLE_EXECUTABLE}
  RENAME copyright)
