# The Windows build's test program, included by the top-level CMakeLists.txt
# in that build: the same start-up with one step of the graphics service made
# to fail, or with a repaint forced; run under Wine by the tests beside it
# (CMakeLists.txt here, in the Linux tree).
add_executable(graph_probe ${CMAKE_CURRENT_LIST_DIR}/graph_probe.cpp ${CMAKE_CURRENT_LIST_DIR}/refusing_calls.cpp)
target_include_directories(graph_probe PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/win32
                                               ${PROJECT_SOURCE_DIR}/tests/support)
# version.dll reads the version resource back; diamond.exe itself needs
# no more than the system's own DLLs.
target_link_libraries(graph_probe PRIVATE diamond_program platform_win32_parts console_core win32_program version)
# Built again when the manifest or the icon inside its resources changes.
get_target_property(resources win32_program INTERFACE_SOURCES)
set_property(SOURCE ${resources} APPEND PROPERTY OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/win32/diamond.manifest
                                                                ${DIAMOND_ICO})
# Beside diamond.exe, where the tests run both from.
set_target_properties(graph_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/src/platform/win32)
