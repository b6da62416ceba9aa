# zelvik_layer(NAME [OBJECT] [FOLDER path] USES lower layers... SOURCES files...)
#
# Makes the static library (or, with OBJECT, the object library) zelvik_NAME
# of the folder src/NAME (or src/FOLDER, for a layer inside a layer, such as
# store/format). Its headers are included as "NAME/file.h" (or
# "FOLDER/file.h") through an include root of its own in the build tree
# (layers/NAME, which holds a link at NAME or FOLDER to the folder), and a library
# passes on only its own root and those of the layers it USES. So a layer sees
# exactly itself and what lies below it: an include of a higher layer's
# header finds no such file, and the build fails.
function(zelvik_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "OBJECT" "FOLDER" "USES;SOURCES")
  if(NOT layer_FOLDER)
    set(layer_FOLDER ${name})
  endif()
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  get_filename_component(parent ${root}/${layer_FOLDER} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer_FOLDER} ${root}/${layer_FOLDER} SYMBOLIC)
  list(TRANSFORM layer_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/${layer_FOLDER}/)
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
endfunction()
