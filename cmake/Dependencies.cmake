# scripts/setup.sh installs all of these.
find_package(Threads REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS url)
find_package(Eigen3 REQUIRED NO_MODULE)
find_package(spectra REQUIRED NO_MODULE)
find_package(tomlplusplus REQUIRED)
find_package(CLI11 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(mimalloc REQUIRED)

find_package(PkgConfig REQUIRED)
pkg_check_modules(pcre2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(poppler REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(sodium REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(xxhash REQUIRED IMPORTED_TARGET libxxhash)


set(cache "$ENV{XDG_CACHE_HOME}")
if(NOT cache)
  set(cache "$ENV{HOME}/.cache")
endif()
# scripts/setup.sh builds the library once for each set of patches, named for their contents.
file(GLOB lbug_patches CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/ladybug-*.patch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lbug_patches})
set(lbug_patched "")
foreach(patch IN LISTS lbug_patches)
  file(READ ${patch} text)
  string(APPEND lbug_patched "${text}")
endforeach()
string(SHA256 lbug_key "${lbug_patched}")
string(SUBSTRING ${lbug_key} 0 12 lbug_key)
# The bench's floors for the seal's cost are the library with every patch but the seal's (`scripts/setup.sh database
# unsealed`). Only `make bench` builds it, so nothing here requires it to be there.
set(lbug_unsealed_patched "")
foreach(patch IN LISTS lbug_patches)
  if(NOT patch MATCHES "/ladybug-written-under-seal[.]patch$")
    file(READ ${patch} text)
    string(APPEND lbug_unsealed_patched "${text}")
  endif()
endforeach()
string(SHA256 lbug_unsealed_key "${lbug_unsealed_patched}")
string(SUBSTRING ${lbug_unsealed_key} 0 12 lbug_unsealed_key)
set(LBUG_UNSEALED_ROOT "${cache}/orrivane/lbug-0.14.3-unsealed-${lbug_unsealed_key}")
# Under ASan the library is built with ASan and UBSan too, so that a fault inside it is reported where it happens.
set(lbug_flavour "")
if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND CMAKE_CXX_FLAGS_DEBUG MATCHES "-fsanitize=address")
  set(lbug_flavour "asan-")
endif()
# A LBUG_ROOT given on the command line names another build of the library, which is used as it is.
if(NOT LBUG_ROOT)
  set(LBUG_ROOT "${cache}/orrivane/lbug-0.14.3-${lbug_flavour}${lbug_key}")
endif()
if(NOT EXISTS ${LBUG_ROOT}/lib/liblbug.so)
  message(FATAL_ERROR "LadybugDB is not in ${LBUG_ROOT}; `make build` puts it there.")
endif()
add_library(lbug SHARED IMPORTED)
set_target_properties(lbug PROPERTIES
  IMPORTED_LOCATION ${LBUG_ROOT}/lib/liblbug.so
  INTERFACE_INCLUDE_DIRECTORIES ${LBUG_ROOT}/include)

# Every program allocates from a heap made for many threads, unless a sanitizer brings its own. Each executable names
# it itself, ahead of the C library, so that it serves the database library too.
if(NOT CMAKE_CXX_FLAGS_DEBUG MATCHES "-fsanitize" OR NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:mimalloc>")
endif()
