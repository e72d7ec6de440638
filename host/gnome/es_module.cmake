# Makes an ES module of a legacy GJS script: the script as it stands, then an export line
# naming its top-level functions and vars. cmake -DSCRIPT=in.js -DNAMES=a,b -DOUTPUT=out.js -P es_module.cmake
file(READ ${SCRIPT} text)
string(REPLACE "," ", " names "${NAMES}")
file(WRITE ${OUTPUT} "${text}\nexport {${names}};\n")
