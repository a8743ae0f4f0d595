# shellcheck shell=bash
# Sourced by what runs the tests and sums a run up. A test that met a fault
# of a tool alone (Wine failing to start a process, WebKitGTK losing a page)
# and did its part again says "started again: WHY" in its output; CTest
# shows a passing test's output only in its log.
# started_again BUILD: one line for each such retry of the last ctest run
# in the build tree BUILD, "  again: TEST: started again: WHY".
started_again() {
  awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 } /started again/ { print "  again: " name ": " $0 }' \
    "$1/Testing/Temporary/LastTest.log" 2>/dev/null || true
}
