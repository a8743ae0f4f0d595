# gzip_file(TARGET FILE): FILE.gz beside FILE (both in the build tree), made
# by TARGET, the way Debian wants shipped files gzipped: best compression, no
# name or time in the header, so the same input gives the same bytes.
find_program(GZIP gzip REQUIRED)

function(gzip_file target file)
  get_filename_component(folder "${file}" DIRECTORY)
  get_filename_component(name "${file}" NAME)
  add_custom_command(OUTPUT "${file}.gz"
                     COMMAND ${GZIP} -9 -n -k -f "${name}"
                     DEPENDS "${file}"
                     WORKING_DIRECTORY "${folder}"
                     VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${file}.gz")
endfunction()
