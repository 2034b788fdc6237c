# CLI11 and nlohmann-json, both header-only. Natively their own CMake packages
# are used. For a cross-build those packages would add -isystem /usr/include,
# the build machine's C headers, ahead of the target's own (mingw then fails in
# bits/libc-header-start.h); so the two header folders are linked into a folder
# that holds nothing else, and that folder is the only include path given.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json CONFIG REQUIRED)
  return()
endif()

set(KOLVA_HEADER_ONLY_ROOT /usr/include
    CACHE PATH "The folder holding CLI/ and nlohmann/, for a cross-build")
set(kolva_header_only_dir ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${kolva_header_only_dir})
foreach(entry "CLI;CLI.hpp;libcli11-dev" "nlohmann;json.hpp;nlohmann-json3-dev")
  list(GET entry 0 folder)
  list(GET entry 1 header)
  list(GET entry 2 package)
  if(NOT EXISTS ${KOLVA_HEADER_ONLY_ROOT}/${folder}/${header})
    message(FATAL_ERROR "${KOLVA_HEADER_ONLY_ROOT}/${folder}/${header} is missing "
                        "(Debian: ${package}); set KOLVA_HEADER_ONLY_ROOT if it is elsewhere.")
  endif()
  file(CREATE_LINK ${KOLVA_HEADER_ONLY_ROOT}/${folder} ${kolva_header_only_dir}/${folder} SYMBOLIC)
endforeach()

# Imported targets: their include path counts as a system one, as the packages' does.
foreach(target CLI11::CLI11 nlohmann_json::nlohmann_json)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                             ${kolva_header_only_dir})
endforeach()
