# Read by cpack for each package it makes.
# A Debian package installs under /usr; the tone folder is built into the
# program, so the build itself has to be configured for that prefix.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "This build installs under ${CPACK_PACKAGING_INSTALL_PREFIX}; a Debian package belongs in /usr. "
    "Configure a build with -DCMAKE_INSTALL_PREFIX=/usr and run cpack there.")
endif()
