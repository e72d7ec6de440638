# Makes an ES module of a legacy GJS script: the script as it stands, then an export line naming
# what its `/* exported ... */` comment names (tests/gnome/quick.sh writes the same line).
# cmake -DSCRIPT=in.js -DOUTPUT=out.js -P es_module.cmake
file(STRINGS ${SCRIPT} exported REGEX "^/\\* exported .+ \\*/$" LIMIT_COUNT 1)
string(REGEX REPLACE "^/\\* exported (.+) \\*/$" "\\1" names "${exported}")
if(NOT names)
  message(FATAL_ERROR "${SCRIPT} has no /* exported ... */ comment to name its exports")
endif()
file(READ ${SCRIPT} text)
file(WRITE ${OUTPUT} "${text}\nexport {${names}};\n")
