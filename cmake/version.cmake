# The library's version as its code sees it: zelvik_version.h in
# ${zelvik_version_include}, configured from PROJECT_VERSION. cacheVersion
# returns the four components as the digits of one number (4035 for 4.0.3.5),
# so each of them must be a single digit.
foreach(component MAJOR MINOR PATCH TWEAK)
  if(NOT PROJECT_VERSION_${component} MATCHES "^[0-9]$")
    message(FATAL_ERROR "cacheVersion needs one digit for each part of the version, not ${PROJECT_VERSION}")
  endif()
endforeach()
math(EXPR zelvik_version_number
  "${PROJECT_VERSION_MAJOR} * 1000 + ${PROJECT_VERSION_MINOR} * 100 + ${PROJECT_VERSION_PATCH} * 10 + ${PROJECT_VERSION_TWEAK}")
set(zelvik_version_include ${PROJECT_BINARY_DIR}/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelvik_version.h.in ${zelvik_version_include}/zelvik_version.h @ONLY)
