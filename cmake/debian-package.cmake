# The Debian package, made by CPack's DEB generator from a build configured
# with DIAMOND_PACKAGING=ON (scripts/package.sh): `cpack -G DEB`.

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the diamond developers")
set(CPACK_PACKAGE_CONTACT "diamond developers <maintainers@users.noreply.c-seed-11626b57.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION [=[
diamond opens a graphics window and plays an animation in it: a diamond of
coloured blocks is built ring by ring from the outside in, each ring in its
own colour, then painted over in black from the centre out. After three such
cycles, about 15 seconds, the program ends on its own.

diamond-preview writes the same animation as an animated GIF, with no display.]=])
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binaries link, with the versions they need, from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Control files 0644 and md5sums as dpkg-deb itself would make them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What a Debian package carries besides the program: its copyright and, being
# native, a changelog, gzipped with no name or time in the header. Dated like
# the manual pages.
if(DIAMOND_PACKAGING)
  string(TIMESTAMP DIAMOND_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(packaging/debian/changelog.in debian/changelog @ONLY)
  include(${PROJECT_SOURCE_DIR}/cmake/gzip.cmake)
  gzip_file(debian_changelog ${PROJECT_BINARY_DIR}/debian/changelog)
  install(FILES packaging/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Stripping keeps the compiler's name in .comment, which Debian's own
  # binaries go without. Runs after install(TARGETS), so on the stripped files.
  install(CODE "
    foreach(program diamond diamond-preview)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()")
endif()

include(CPack)
