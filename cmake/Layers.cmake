# The host folders are layers, lowest first: a folder includes its own headers and those of the
# folders before it, never one after it. The virtual probe and the loaders stand apart: no host
# folder includes from them and they include nothing of the host. scripts/check-layers checks
# every include of the tree against this (the suite's layers.tree); the build enforces it too:
#
# - the link graph: each folder is the static library vexlo_<folder>, which links the layer
#   below it and nothing above;
# - the compile: all folders sit side by side at the root of the tree, so the root stays on the
#   include path, and every layer has a folder of fences ahead of it, one stand-in for each
#   header of the layers above it and of the folders apart. A stand-in is an #error naming the
#   rule, so an upward include stops the compile of that layer where it is written (one that
#   climbs out of its folder, "../tasks/x.h", passes the fences but not layers.tree).
set(VEXLO_LAYERS base image probe target loader tasks script core app)
set(VEXLO_APART sim flashloaders)
set(vexlo_fences ${CMAKE_BINARY_DIR}/layer_fences)
set(vexlo_link_check_main ${CMAKE_BINARY_DIR}/layer_link_check.cpp)

# Writes the fences of every layer (configure time; a header added later re-runs the configure
# through the glob's CONFIGURE_DEPENDS).
function(vexlo_write_layer_fences)
  file(CONFIGURE OUTPUT ${vexlo_link_check_main} CONTENT "int main() { return 0; }\n")
  file(REMOVE_RECURSE ${vexlo_fences})
  list(LENGTH VEXLO_LAYERS count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    list(GET VEXLO_LAYERS ${index} layer)
    list(SUBLIST VEXLO_LAYERS 0 ${index} below)
    list(TRANSFORM below APPEND "/")
    string(REPLACE ";" " " below "${below}")
    math(EXPR next "${index} + 1")
    set(above "")
    if(next LESS count)
      list(SUBLIST VEXLO_LAYERS ${next} -1 above)
    endif()
    foreach(folder ${above} ${VEXLO_APART})
      if(folder IN_LIST VEXLO_APART)
        set(reason "${folder}/ stands apart from the host code")
      else()
        set(reason "${folder}/ is a higher layer")
      endif()
      file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
      foreach(header ${headers})
        file(WRITE ${vexlo_fences}/${layer}/${header}
             "#error \"layer rule: ${header} is not for ${layer}/, which includes only ${below} ${layer}/: ${reason} (HACKING.md, Layers)\"\n")
      endforeach()
    endforeach()
  endforeach()
endfunction()

# A host folder as one layer. Every .cpp and .h in it (less EXCLUDE) is kept as the global
# property vexlo_<folder>_sources, which the fuzz build compiles with its own flags; when the
# program is built they are the library vexlo_<folder>, behind its fences, linking the layer below
# (the lowest one: Qt's core and the root of the tree) and the LINKS it names.
#   vexlo_layer([EXCLUDE file...] [LINKS library...])
function(vexlo_layer)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "EXCLUDE;LINKS")
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT folder IN_LIST VEXLO_LAYERS)
    message(FATAL_ERROR "${folder}/ is not a layer: add it to VEXLO_LAYERS in cmake/Layers.cmake")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(excluded ${arg_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  set_property(GLOBAL PROPERTY vexlo_${folder}_sources ${sources})
  if(NOT VEXLO_BUILD_HOST)
    return()
  endif()

  set(library vexlo_${folder})
  list(FIND VEXLO_LAYERS ${folder} index)
  if(index EQUAL 0)
    set(below Qt5::Core)
  else()
    math(EXPR index "${index} - 1")
    list(GET VEXLO_LAYERS ${index} below)
    set(below vexlo_${below})
  endif()
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${library} STATIC ${sources})
    target_include_directories(${library} BEFORE PRIVATE ${vexlo_fences}/${folder})
    set(scope PUBLIC)
    # Every object of the layer linked against the layers below it alone: a call into a higher
    # layer (a member declared below and defined above, say) is an undefined reference here.
    add_executable(${library}_link_check ${vexlo_link_check_main})
    set_target_properties(${library}_link_check PROPERTIES AUTOMOC OFF)
    target_link_libraries(${library}_link_check PRIVATE -Wl,--whole-archive ${library} -Wl,--no-whole-archive)
  else()
    add_library(${library} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_link_libraries(${library} ${scope} ${below} ${arg_LINKS})
  if(below STREQUAL "Qt5::Core")
    target_include_directories(${library} ${scope} ${PROJECT_SOURCE_DIR})
  endif()
endfunction()
