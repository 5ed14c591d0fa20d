# Part of the install (cmake --install, cpack): the reference tones that
# make-tones listed, into the tone folder. Set before it:
#   tone_list  make-tones' tones.txt, the tones' names one a line
#   tone_dir   the absolute folder the program plays its tones from
if(NOT EXISTS "${tone_list}")
  message(FATAL_ERROR "${tone_list} is missing: build the reference-tones target first")
endif()
file(STRINGS "${tone_list}" names)
if(NOT names)
  message(FATAL_ERROR "${tone_list} names no tones")
endif()
cmake_path(GET tone_list PARENT_PATH made)
set(tones ${names})
list(TRANSFORM tones PREPEND "${made}/")
# An absolute destination, recorded as CMake records one of install(FILES).
set(installed ${names})
list(TRANSFORM installed PREPEND "${tone_dir}/")
list(APPEND CMAKE_ABSOLUTE_DESTINATION_FILES ${installed})
if(CMAKE_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION)
  message(FATAL_ERROR "ABSOLUTE path INSTALL DESTINATION forbidden (by caller): ${installed}")
endif()
file(INSTALL DESTINATION "${tone_dir}" TYPE FILE FILES ${tones})
