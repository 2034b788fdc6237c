# kolva_library(NAME
#               SOURCES file.cpp ...        built everywhere
#               PER_SYSTEM stem ...         stem_posix.cpp on Linux, stem_win32.cpp on
#                                           Windows; in a browser stem_web.cpp where
#                                           there is one, else stem_posix.cpp
#               DEPENDS library ...         what its headers include (public)
#               PRIVATE_DEPENDS library ... what only its sources use)
# A static library of the folder it is called from, whose headers are found
# by whoever links it, and by no one else: what a library may include is the
# list of what it depends on, and the build refuses anything more.
function(kolva_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PER_SYSTEM;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  set(sources ${ARG_SOURCES})
  foreach(stem IN LISTS ARG_PER_SYSTEM)
    if(WIN32)
      list(APPEND sources ${stem}_win32.cpp)
    elseif(EMSCRIPTEN AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${stem}_web.cpp)
      list(APPEND sources ${stem}_web.cpp)
    else()
      list(APPEND sources ${stem}_posix.cpp)
    endif()
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
endfunction()
