# Joins the core script's modules into the one file the application loads:
#   cmake -DMODULES=<folder> -DVERSION_FILE=<file> -DOUT=<file> -P join.cmake
# The modules (NN-name.js) go in file-name order into one strict-mode function that starts with
# `const VERSION`; each is marked with its file name so that an error's line can be traced back.
# The result is written beside and renamed into place, so a reader never sees half a script.
file(GLOB modules "${MODULES}/*.js")
list(SORT modules)
if(NOT modules)
  message(FATAL_ERROR "No core script modules in ${MODULES}")
endif()
file(STRINGS "${VERSION_FILE}" version LIMIT_COUNT 1)
string(STRIP "${version}" version)
if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "${VERSION_FILE} must hold a version such as 1.0.0, not '${version}'")
endif()

set(text "// tarvish-core.js: built from resources/core/src/ (edit the modules there, not this file).\n")
string(APPEND text "(function () {\n\"use strict\";\n\nconst VERSION = \"${version}\";\n")
foreach(module IN LISTS modules)
  get_filename_component(name "${module}" NAME)
  if(NOT name MATCHES "^[0-9][0-9]-[a-z0-9-]+\\.js$")
    message(FATAL_ERROR "Core script module names look like 20-sessions.js, not ${name}")
  endif()
  file(READ "${module}" body)
  string(APPEND text "\n// ---- ${name}\n${body}")
endforeach()
string(APPEND text "})();\n")

string(RANDOM LENGTH 8 tag)
file(WRITE "${OUT}.${tag}.tmp" "${text}")
file(RENAME "${OUT}.${tag}.tmp" "${OUT}")
