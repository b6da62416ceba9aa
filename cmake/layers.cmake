# zelvik_layer(NAME [OBJECT] [FOLDER path] USES lower layers... SOURCES files...
#              [TESTS files...] [SERIAL_TESTS files...] [TEST_HELPERS files...])
#
# Makes the static library (or, with OBJECT, the object library) zelvik_NAME
# of the folder src/NAME (or src/FOLDER, for a layer inside a layer, such as
# store/format). Its headers are included as "NAME/file.h" (or
# "FOLDER/file.h") through an include root of its own in the build tree
# (layers/NAME, which holds a link at NAME or FOLDER to the folder), and a library
# passes on only its own root and those of the layers it USES. So a layer sees
# exactly itself and what lies below it: an include of a higher layer's
# header finds no such file, and the build fails.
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
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  get_filename_component(parent ${root}/${layer_FOLDER} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer_FOLDER} ${root}/${layer_FOLDER} SYMBOLIC)
  foreach(files SOURCES TESTS SERIAL_TESTS TEST_HELPERS)
    list(TRANSFORM layer_${files} PREPEND ${PROJECT_SOURCE_DIR}/src/${layer_FOLDER}/)
  endforeach()
  if(layer_OBJECT)
    add_library(zelvik_${name} OBJECT ${layer_SOURCES})
  else()
    add_library(zelvik_${name} STATIC ${layer_SOURCES})
  endif()
  target_include_directories(zelvik_${name} PUBLIC ${root})
  list(TRANSFORM layer_USES PREPEND zelvik_)
  target_link_libraries(zelvik_${name} PUBLIC ${layer_USES})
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
