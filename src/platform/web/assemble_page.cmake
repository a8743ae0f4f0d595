# Writes the one page: index.html with the page's script (page.js) and the
# program's (the module's JavaScript with its WebAssembly inline) put in;
# beside it _headers, the security policy a host should send with it (the
# hashes of the page's inline style and script, which are all a policy
# checks of it); and the service worker, sw.js, named for this build by a
# hash of the files it keeps, so that a new build replaces what it kept.
# usage: cmake -DTEMPLATE=index.html -DPAGE_SCRIPT=page.js -DPROGRAM=diamond.js
#              -DSERVICE_WORKER=sw.js -DKEPT="file;..." -DOUTPUT_DIR=page -P assemble_page.cmake
# KEPT: the files the service worker keeps besides index.html, already in OUTPUT_DIR.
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
file(WRITE "${OUTPUT_DIR}/index.html" "${page}")

# The text of the one element that opens with `opening` and ends with `closing`.
function(element_text page opening closing out)
  string(FIND "${page}" "${opening}" start)
  string(FIND "${page}" "${opening}" last REVERSE)
  if(start EQUAL -1 OR NOT start EQUAL last)
    message(FATAL_ERROR "the page holds no one ${opening} element")
  endif()
  string(LENGTH "${opening}" length)
  math(EXPR start "${start} + ${length}")
  string(SUBSTRING "${page}" ${start} -1 rest)
  string(FIND "${rest}" "${closing}" end)
  string(SUBSTRING "${rest}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A policy's source for an inline element: 'sha256-' and the base64 of the
# SHA-256 of its text.
function(hash_source text out)
  string(SHA256 hex "${text}")
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  # 32 bytes: ten groups of three bytes, then two bytes and one "=".
  string(APPEND hex "00")
  set(encoded "")
  foreach(at RANGE 0 60 6)
    string(SUBSTRING "${hex}" ${at} 6 group)
    math(EXPR bits "0x${group}")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${bits} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 letter)
      string(APPEND encoded "${letter}")
    endforeach()
  endforeach()
  string(SUBSTRING "${encoded}" 0 43 encoded)
  set(${out} "'sha256-${encoded}='" PARENT_SCOPE)
endfunction()

# The page's own script is the one <script> element with no attribute.
element_text("${page}" "<style>" "</style>" style)
element_text("${page}" "<script>" "</script>" script)
hash_source("${style}" style_source)
hash_source("${script}" script_source)
# Nothing but what the page uses: its script and style by hash, compiling
# its WebAssembly, its worker from a blob: address and its service worker,
# its own files (the service worker fetches them), its icons and manifest
# (by default-src: not every engine knows manifest-src), no plug-in; and
# Trusted Types required for the addresses scripts start from, made only by
# the page's own policy, named here (page.js).
set(policy "default-src 'self'; script-src ${script_source} 'wasm-unsafe-eval'; style-src ${style_source}; \
worker-src 'self' blob:; connect-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; \
form-action 'none'; require-trusted-types-for 'script'; trusted-types diamond")
file(WRITE "${OUTPUT_DIR}/_headers" "/*\n  Content-Security-Policy: ${policy}\n")

# The build's name: a hash of every file the service worker keeps.
set(contents "")
foreach(name index.html ${KEPT})
  file(SHA256 "${OUTPUT_DIR}/${name}" hash)
  string(APPEND contents "${name} ${hash}\n")
endforeach()
string(SHA256 build "${contents}")
string(SUBSTRING "${build}" 0 16 build)
file(READ "${SERVICE_WORKER}" service_worker)
string(REPLACE "{{{ BUILD }}}" "${build}" service_worker "${service_worker}")
file(WRITE "${OUTPUT_DIR}/sw.js" "${service_worker}")
