# Writes the one page: index.html with the page's script (page.js) and the
# program's (the module's JavaScript with its WebAssembly inline) put in.
# usage: cmake -DTEMPLATE=index.html -DPAGE_SCRIPT=page.js -DPROGRAM=diamond.js -DOUTPUT=page/index.html -P
file(READ "${TEMPLATE}" page)
file(READ "${PAGE_SCRIPT}" page_script)
file(READ "${PROGRAM}" program)
# The page's script without its comment lines and indentation (the
# module's script comes minified); it spans no string over lines.
string(REGEX REPLACE "\n[ ]*//[^\n]*" "" page_script "\n${page_script}")
string(REGEX REPLACE "\n[ ]*(\n[ ]*)*" "\n" page_script "${page_script}")
# Inside a script element the HTML parser ends or reinterprets the text at
# these, so neither script may hold them.
foreach(script page_script program)
  string(TOLOWER "${${script}}" lower)
  foreach(marker "</script" "<script" "<!--")
    string(FIND "${lower}" "${marker}" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${script} holds \"${marker}\", which would end its script element")
    endif()
  endforeach()
endforeach()
string(REPLACE "{{{ PROGRAM }}}" "${program}" page "${page}")
string(REPLACE "{{{ PAGE }}}" "${page_script}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
