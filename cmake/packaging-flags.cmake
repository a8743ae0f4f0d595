# Flags of the Windows builds that are shipped (DIAMOND_PACKAGING). Included
# before any target exists, so that every target gets them. The Debian
# package gets its flags, hardening and file names alike, from
# dpkg-buildflags (debian/rules).

# File names inside the binaries are relative to the tree, never the folder
# it was built in.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)

if(WIN32)
  # The PE header would carry the time of linking.
  add_link_options(LINKER:--no-insert-timestamp)
endif()
