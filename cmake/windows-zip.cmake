# What the Windows zip holds (scripts/package.sh): the program, a short text
# on it and its licence, the texts with Windows line ends, side by side at
# the top of the zip.
install(TARGETS diamond RUNTIME DESTINATION .)
configure_file(packaging/windows/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
