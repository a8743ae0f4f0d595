# Flags of the builds that are shipped (DIAMOND_PACKAGING). Included before
# any target exists, so that every target gets them.

# File names inside the binaries are relative to the tree, never the folder
# it was built in.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)

# Installed folders are 0755 whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # The PE header would carry the time of linking.
  add_link_options(LINKER:--no-insert-timestamp)
else()
  # The hardening that Debian's own packages are built with.
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection
                      -Wformat -Werror=format-security)
  # Control-flow protection exists on x86 only.
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-fcf-protection DIAMOND_HAS_CF_PROTECTION)
  if(DIAMOND_HAS_CF_PROTECTION)
    add_compile_options(-fcf-protection)
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
