# SPDX-License-Identifier: GPL-3.0-or-later
# How every target of the tree is built.
#
# wq_build_options: what the whole build takes (sanitizers, fuzzing
# instrumentation, the release hardening). The platform base links it
# publicly, so every layer and everything built on them gets it; a target
# outside the layers links it itself (wq_tool).
add_library(wq_build_options INTERFACE)
if(WQ_SANITIZE)
  target_compile_options(wq_build_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(wq_build_options INTERFACE -fsanitize=address,undefined)
endif()
if(WQ_FUZZ)
  target_compile_options(wq_build_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(wq_build_options INTERFACE -fsanitize=address,undefined)
endif()

# Warnings: -Wall -Wextra everywhere; the product code (the layers and the
# program) is also held to the conversion, shadowing and pedantic checks.
add_library(wq_warnings INTERFACE)
target_compile_options(wq_warnings INTERFACE -Wall -Wextra)
add_library(wq_product_warnings INTERFACE)
target_compile_options(wq_product_warnings INTERFACE
  -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Wpedantic $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)

# A folder in the build tree that holds links to the given source paths
# (relative to the source root) and nothing else. A layer includes through its
# own folder and those of the layers it links, so an include of a layer it
# does not stand on fails to build.
function(wq_include_root name)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  foreach(path ${ARGN})
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
endfunction()

# wq_layer(target SOURCES ... INCLUDES path... LINKS target...): a static
# library of product code whose headers are the INCLUDES paths, built on LINKS.
function(wq_layer target)
  cmake_parse_arguments(LAYER "" "" "SOURCES;INCLUDES;LINKS" ${ARGN})
  add_library(${target} STATIC ${LAYER_SOURCES})
  wq_include_root(${target} ${LAYER_INCLUDES})
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/include/${target})
  target_link_libraries(${target} PUBLIC ${LAYER_LINKS} PRIVATE wq_product_warnings)
endfunction()

# Tests, benchmarks, fuzzers and their helpers reach the whole tree.
function(wq_tool target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE wq_build_options wq_warnings)
endfunction()
