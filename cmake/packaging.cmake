# What the build ships: the version resource of zelvik.dll, the import
# libraries for Windows callers, and the install rules with a CMake package
# and a pkg-config file.
include(CMakePackageConfigHelpers)

if(WIN32)
  enable_language(RC)
  target_sources(zelvik PRIVATE ${CMAKE_CURRENT_LIST_DIR}/zelvik.rc)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/zelvik.rc PROPERTIES
    INCLUDE_DIRECTORIES ${zelvik_version_include})

  # An MSVC-format import library from the same decorated .def, for
  # clang-cl/lld-link and MSVC callers; -k keeps the decorated symbols while
  # the DLL is entered by plain name.
  find_program(ZELVIK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
  if(ZELVIK_LLVM_DLLTOOL)
    add_custom_command(TARGET zelvik POST_BUILD
      COMMAND ${ZELVIK_LLVM_DLLTOOL} -m i386 -k -d ${zelvik_def} -D zelvik.dll -l ${PROJECT_BINARY_DIR}/zelvik.lib
      BYPRODUCTS ${PROJECT_BINARY_DIR}/zelvik.lib
      COMMENT "MSVC import library")
  else()
    message(WARNING "llvm-dlltool not found: no zelvik.lib for MSVC callers")
  endif()
endif()

# A host that builds zelvik in its own tree installs what it chooses.
if(NOT ZELVIK_INSTALL)
  return()
endif()

if(WIN32)
  install(FILES $<TARGET_FILE:zelvik> DESTINATION bin)
  install(FILES ${PROJECT_BINARY_DIR}/libzelvik.dll.a ${zelvik_def} DESTINATION lib)
  if(ZELVIK_LLVM_DLLTOOL)
    install(FILES ${PROJECT_BINARY_DIR}/zelvik.lib DESTINATION lib)
  endif()
  set(zelvik_installed_library bin/zelvik.dll)
else()
  install(TARGETS zelvik LIBRARY DESTINATION lib)
  set(zelvik_installed_library lib/libzelvik.so)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/zelvik.pc.in ${PROJECT_BINARY_DIR}/zelvik.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/zelvik.pc DESTINATION lib/pkgconfig)
endif()

install(TARGETS zelvik-tool RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/include/zelvik.h ${PROJECT_SOURCE_DIR}/include/zelvik.hpp
  ${PROJECT_SOURCE_DIR}/include/zelvik_exports.h DESTINATION include)

configure_file(${CMAKE_CURRENT_LIST_DIR}/zelvikConfig.cmake.in ${PROJECT_BINARY_DIR}/zelvikConfig.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelvikConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelvikConfig.cmake ${PROJECT_BINARY_DIR}/zelvikConfigVersion.cmake
  DESTINATION lib/cmake/zelvik)
