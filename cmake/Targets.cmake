# The standard library, JSON and fmt are parsed once for the whole product.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/empty.cpp CONTENT "")
set(HEAVY_HEADERS
  <algorithm> <array> <chrono> <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <span> <string>
  <unordered_map> <vector> <fmt/format.h> <fmt/ranges.h> <nlohmann/json.hpp>)
add_library(heavy_headers OBJECT ${PROJECT_BINARY_DIR}/generated/empty.cpp)
target_link_libraries(heavy_headers PRIVATE fmt::fmt nlohmann_json::nlohmann_json)
target_precompile_headers(heavy_headers PRIVATE ${HEAVY_HEADERS})

add_custom_target(prompts)

# Compiles FOLDER/prompts/NAME.txt into `prompts::NAME`, declared in "FOLDER/prompts.h".
function(orrivane_embed_prompts target)
  file(GLOB_RECURSE texts CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} *.txt)
  list(FILTER texts INCLUDE REGEX "/prompts/[^/]+$")
  list(TRANSFORM texts REPLACE "/prompts/[^/]+$" "" OUTPUT_VARIABLE folders)
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    set(output ${PROJECT_BINARY_DIR}/generated/${folder}/prompts)
    set(script ${PROJECT_SOURCE_DIR}/cmake/EmbedPrompts.cmake)
    file(GLOB inputs ${PROJECT_SOURCE_DIR}/${folder}/prompts/*.txt)
    add_custom_command(
      OUTPUT ${output}.h ${output}.cpp
      COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} "-DINPUTS=${inputs}" -DOUTPUT=${output} -P ${script}
      DEPENDS ${inputs} ${script}
      VERBATIM)
    target_sources(${target} PRIVATE ${output}.cpp)
    list(APPEND headers ${output}.h)
  endforeach()
  add_custom_target(${target}_prompts DEPENDS ${headers})
  add_dependencies(${target} ${target}_prompts)
  add_dependencies(prompts ${target}_prompts)
endfunction()

# A shared library of the sources and prompts in and below the current folder, less a program's main.cpp.
#   orrivane_library(name [PUBLIC libraries...] [PRIVATE libraries...] [EXCEPT subfolders...] [OWN_FLAGS])
# A library with compiler options of its own says OWN_FLAGS, because it can't share the precompiled headers.
function(orrivane_library target)
  cmake_parse_arguments(arg "OWN_FLAGS" "" "PUBLIC;PRIVATE;EXCEPT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp)
  list(REMOVE_ITEM sources main.cpp)
  foreach(subfolder IN LISTS arg_EXCEPT)
    list(FILTER sources EXCLUDE REGEX "^${subfolder}/")
  endforeach()
  add_library(${target} SHARED ${sources})
  target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
  if(NOT arg_OWN_FLAGS)
    target_precompile_headers(${target} REUSE_FROM heavy_headers)
  endif()
  orrivane_embed_prompts(${target})
  set_property(GLOBAL APPEND PROPERTY ORRIVANE_LIBRARIES ${target})
endfunction()
