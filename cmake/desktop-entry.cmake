# What makes diamond a desktop program on Linux: its menu entry, its icon in
# the hicolor theme, made here from the program itself, and its AppStream
# metadata for software centres.
#
# The id names all three. AppStream wants it in reverse-DNS form under a
# domain the project controls, and the project owns none: example.org is
# reserved for examples (RFC 2606) and will never be another's, so the id
# cannot clash with theirs. With a domain of its own the project moves the
# id there.
set(DIAMOND_APP_ID org.example.diamond)

set(icon_files)
foreach(size IN LISTS DIAMOND_ICON_SIZES)
  list(APPEND icon_files ${PROJECT_BINARY_DIR}/icons/${size}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons
                   COMMAND diamond-icon ${PROJECT_BINARY_DIR}/icons ${DIAMOND_ICON_SIZES}
                   DEPENDS diamond-icon
                   VERBATIM)
add_custom_target(icons ALL DEPENDS ${icon_files})
foreach(size IN LISTS DIAMOND_ICON_SIZES)
  install(FILES ${PROJECT_BINARY_DIR}/icons/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${DIAMOND_APP_ID}.png)
endforeach()

# The release's date is the changelog's: SOURCE_DATE_EPOCH's when it is set.
string(TIMESTAMP DIAMOND_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(packaging/freedesktop/diamond.desktop.in ${DIAMOND_APP_ID}.desktop @ONLY)
configure_file(packaging/freedesktop/diamond.metainfo.xml.in ${DIAMOND_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${DIAMOND_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/${DIAMOND_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
