# The icon of the Windows programs' files, as Explorer, the Start menu and
# the installer show it: the picture of the Linux icons, at their sizes, in
# one .ico file that the resource script takes (diamond.rc.in).
#
# diamond-icon makes it by running the program, so it runs on the machine
# that builds. This cross build therefore builds it for that machine first,
# from this same tree, in a native build of its own under icon-maker/: a
# Windows build configured alone gets its icon, and no script need hand it
# a tool built elsewhere. The nested build is checked at every build (a no-op
# when nothing changed), so the icon follows the program.
# DIAMOND_ICON_MAKER names instead a diamond-icon that another Windows build
# of this tree has just built so (its icon-maker/): scripts/package.sh, which
# builds both Windows targets afresh one after the other, hands the first
# one's to the second, so that it is built once.
set(DIAMOND_ICON_MAKER "" CACHE FILEPATH
    "A diamond-icon that another Windows build of this tree has just built, rather than one built here")
if(DIAMOND_ICON_MAKER)
  set(icon_maker ${DIAMOND_ICON_MAKER})
  set(icon_maker_target "")
else()
  include(ExternalProject)
  set(icon_maker_build ${PROJECT_BINARY_DIR}/icon-maker)
  set(icon_maker ${icon_maker_build}/src/tools/diamond-icon)
  ExternalProject_Add(icon_maker
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${icon_maker_build}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target diamond-icon
    BUILD_BYPRODUCTS ${icon_maker}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON)
  set(icon_maker_target icon_maker)
endif()

set(DIAMOND_ICO ${PROJECT_BINARY_DIR}/diamond.ico)
add_custom_command(OUTPUT ${DIAMOND_ICO}
                   COMMAND ${icon_maker} --ico ${DIAMOND_ICO} ${DIAMOND_ICON_SIZES}
                   DEPENDS ${icon_maker_target} ${icon_maker}
                   VERBATIM)
add_custom_target(windows_icon DEPENDS ${DIAMOND_ICO})
