# Writes the service worker once every other file of the site is built: its
# cache is named by a hash of those files and of the worker itself.
#   cmake -DSTAGED=sw.js -DLIST=files.txt -DDIST=dist -DOUTPUT=dist/sw.js -P make_sw.cmake
# The hash is the SHA-256 of one line per file, "NAME SHA256\n", the files in
# LIST's order and then the worker as "sw.js" with its hash still unfilled.
file(STRINGS "${LIST}" files)
set(lines "")
foreach(name IN LISTS files)
  file(SHA256 "${DIST}/${name}" sum)
  string(APPEND lines "${name} ${sum}\n")
endforeach()
file(SHA256 "${STAGED}" sum)
string(APPEND lines "sw.js ${sum}\n")
string(SHA256 FRETLOOM_WEB_SITE_HASH "${lines}")
configure_file("${STAGED}" "${OUTPUT}" @ONLY)
