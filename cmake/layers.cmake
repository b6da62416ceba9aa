# The layers of the library (src/) and of the tool (tools/zelvik/): each a
# folder and a library of its own that may use only the layers below it.
#
# A layer's headers are included as "FOLDER/file.h" through an include root
# of its own in the build tree, which holds a link at FOLDER to the folder,
# and a library passes on only its own root and those of the layers it
# uses. So a layer sees exactly itself and what lies below it: an include of
# a higher layer's header finds no such file, and the build fails.

# The library `target` of the files `sources` in `source_root`/`folder`,
# with its include root at `root` and the libraries `uses` below it.
function(zelvik_layered_library target object root source_root folder uses sources)
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${source_root}/${folder} ${root}/${folder} SYMBOLIC)
  list(TRANSFORM sources PREPEND ${source_root}/${folder}/)
  if(object)
    add_library(${target} OBJECT ${sources})
  else()
    add_library(${target} STATIC ${sources})
  endif()
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${uses})
endfunction()

# zelvik_layer(NAME [OBJECT] [FOLDER path] USES lower layers... SOURCES files...
#              [TESTS files...] [SERIAL_TESTS files...] [TEST_HELPERS files...])
#
# The static library (or, with OBJECT, the object library) zelvik_NAME of
# the folder src/NAME (or src/FOLDER, for a layer inside a layer, such as
# store/format), included as "NAME/file.h" (or "FOLDER/file.h").
#
# The layer's unit tests lie in its folder beside the files they test, and
# are only recorded here (on the library, as ZELVIK_TESTS and the like), since
# the programs need GoogleTest, which the tests' directory finds
# (tests/unit/CMakeLists.txt). The TESTS become the one unit test program of
# the layer (with what only they use), and each of the SERIAL_TESTS a
# program of its own that runs alone; every one links the layer and so
# reaches what its files reach. TEST_HELPERS are what the tests share with
# those of the layers above (a fixture), made into a library that their
# programs link too.
function(zelvik_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "OBJECT" "FOLDER" "USES;SOURCES;TESTS;SERIAL_TESTS;TEST_HELPERS")
  if(NOT layer_FOLDER)
    set(layer_FOLDER ${name})
  endif()
  foreach(files TESTS SERIAL_TESTS TEST_HELPERS)
    list(TRANSFORM layer_${files} PREPEND ${PROJECT_SOURCE_DIR}/src/${layer_FOLDER}/)
  endforeach()
  list(TRANSFORM layer_USES PREPEND zelvik_)
  zelvik_layered_library(zelvik_${name} "${layer_OBJECT}" ${PROJECT_BINARY_DIR}/layers/${name} ${PROJECT_SOURCE_DIR}/src
    ${layer_FOLDER} "${layer_USES}" "${layer_SOURCES}")
  # Linked into the shared library too, whose only visible symbols are the
  # exports.
  set_target_properties(zelvik_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(layer_TESTS OR layer_SERIAL_TESTS OR layer_TEST_HELPERS)
    set_property(GLOBAL APPEND PROPERTY zelvik_tested_layers ${name})
    set_target_properties(zelvik_${name} PROPERTIES ZELVIK_TESTS "${layer_TESTS}"
      ZELVIK_SERIAL_TESTS "${layer_SERIAL_TESTS}" ZELVIK_TEST_HELPERS "${layer_TEST_HELPERS}")
  endif()
endfunction()

# zelvik_tool_layer(NAME [USES lower tool layers...] [LIBRARY library layers...] SOURCES files...)
#
# The static library zelvik_tool_NAME of the folder tools/zelvik/NAME,
# included as "NAME/file.h". A tool layer may use the tool's layers below it
# and, below them all, the library's layers and its C++ header.
function(zelvik_tool_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "USES;LIBRARY;SOURCES")
  list(TRANSFORM layer_USES PREPEND zelvik_tool_)
  list(TRANSFORM layer_LIBRARY PREPEND zelvik_)
  set(uses ${layer_USES} ${layer_LIBRARY})
  zelvik_layered_library(zelvik_tool_${name} "" ${PROJECT_BINARY_DIR}/tool_layers/${name}
    ${PROJECT_SOURCE_DIR}/tools/zelvik ${name} "${uses}" "${layer_SOURCES}")
endfunction()
