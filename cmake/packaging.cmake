# What the build ships: the version resources of zelvik.dll and zelvik.exe,
# the import libraries for Windows callers, and the install rules: the
# library, the tool and the headers, a CMake package made from the install's
# export set, and a pkg-config file. Every destination is the one that
# GNUInstallDirs names (lib/x86_64-linux-gnu for Debian's prefix /usr, lib
# for most others), so that the install fits the system it goes to.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  enable_language(RC)
  # A version resource for FILE, made by TARGET: Windows file type TYPE (1 a
  # program, 2 a DLL) and DESCRIPTION, the version from zelvik_version.h,
  # which the resource script finds beside itself.
  function(zelvik_version_resource target file file_type description)
    set(script ${zelvik_version_include}/${file}.rc)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version_resource.rc.in ${script} @ONLY)
    target_sources(${target} PRIVATE ${script})
  endfunction()
  zelvik_version_resource(zelvik zelvik.dll 2 "zelvik: key/value channels of text in shared memory")
  zelvik_version_resource(zelvik-tool zelvik.exe 1 "zelvik: the command-line tool for zelvik's channels")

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

# The library and its headers, as the export set that the package's
# zelvik::zelvik is made from. On Linux that is the file libzelvik.so.4.0.3.5
# with its SONAME link libzelvik.so.4 and the link libzelvik.so for linkers;
# on Windows zelvik.dll in bin, beside the programs that load it, and the
# import library libzelvik.dll.a (dlltool's, which keeps the decorated names)
# in lib, beside the .def and zelvik.lib.
install(TARGETS zelvik EXPORT zelvikTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zelvik.h ${PROJECT_SOURCE_DIR}/include/zelvik.hpp
  ${PROJECT_SOURCE_DIR}/include/zelvik_exports.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  install(FILES ${zelvik_def} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(ZELVIK_LLVM_DLLTOOL)
    install(FILES ${PROJECT_BINARY_DIR}/zelvik.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
else()
  # The installed tool finds the installed library from its own place, and
  # the tool in the build tree the one beside it: one run path holds both,
  # and the tool is linked with it as it is installed. A run path that the
  # install rewrote in place would need room for the new one, and CMake
  # makes that room with an empty element, which the loader reads as the
  # working directory.
  file(RELATIVE_PATH zelvik_tool_to_library ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(zelvik-tool PROPERTIES BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN;$ORIGIN/${zelvik_tool_to_library}")
endif()
install(TARGETS zelvik-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The CMake package: zelvikTargets.cmake from the export set, the config file
# that includes it, and the version file (a host that asks for 4 gets any
# 4.x, as the SONAME promises; a host of another pointer size gets none).
set(zelvik_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zelvik)
install(EXPORT zelvikTargets NAMESPACE zelvik:: DESTINATION ${zelvik_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zelvikConfig.cmake.in ${PROJECT_BINARY_DIR}/zelvikConfig.cmake
  INSTALL_DESTINATION ${zelvik_package_dir} PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelvikConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelvikConfig.cmake ${PROJECT_BINARY_DIR}/zelvikConfigVersion.cmake
  DESTINATION ${zelvik_package_dir})

# The pkg-config file, for Linux and MinGW hosts alike: -lzelvik finds
# libzelvik.so, or libzelvik.dll.a for MinGW. It takes the prefix from its
# own place, so that the install may go anywhere (cmake --install --prefix);
# a directory given as an absolute path stays as it is.
set(zelvik_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH zelvik_pc_prefix_from_here /${zelvik_pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" zelvik_pc_prefix_from_here ${zelvik_pc_prefix_from_here})
foreach(directory LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${directory}})
    set(zelvik_pc_${directory} ${CMAKE_INSTALL_${directory}})
  else()
    set(zelvik_pc_${directory} "\${prefix}/${CMAKE_INSTALL_${directory}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelvik.pc.in ${PROJECT_BINARY_DIR}/zelvik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelvik.pc DESTINATION ${zelvik_pkgconfig_dir})
