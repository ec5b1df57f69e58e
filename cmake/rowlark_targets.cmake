# The project's own targets. Every library is one folder with an explicit source list, and it
# sees only what it links:
#   - its own folder, as a private include root (build/visible/<target>/<folder> links to it);
#   - the headers its dependencies list as their interface (build/interface/<target>/...).
# A header of a layer the target does not link is not on its include path at all, so a wrong
# include fails to compile: the engine cannot see the window code, the window code cannot see Qt.

# C++20 and the warnings, for our targets only (third-party headers come in as system headers).
add_library(rowlark_options INTERFACE)
target_compile_features(rowlark_options INTERFACE cxx_std_20)
target_compile_options(rowlark_options INTERFACE -Wall -Wextra -Wshadow -Wold-style-cast -pedantic)
if(ROWLARK_WERROR)
  target_compile_options(rowlark_options INTERFACE -Werror)
endif()

# Makes `link` point at `target` (a symbolic link, or a copy where the file system has none).
function(_rowlark_link target link)
  get_filename_component(dir ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  if(IS_SYMLINK ${link} OR EXISTS ${link})
    file(REMOVE_RECURSE ${link})
  endif()
  file(CREATE_LINK ${target} ${link} SYMBOLIC COPY_ON_ERROR)
endfunction()

# rowlark_library(NAME [INTERFACE] SOURCES a.cpp ... HEADERS a.h ...
#                 [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# HEADERS are the target's interface: the only headers of it that others may include.
function(rowlark_library name)
  cmake_parse_arguments(arg "INTERFACE" "" "SOURCES;HEADERS;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(interface_root ${PROJECT_BINARY_DIR}/interface/${name})
  file(REMOVE_RECURSE ${interface_root})
  foreach(header ${arg_HEADERS})
    _rowlark_link(${CMAKE_CURRENT_SOURCE_DIR}/${header} ${interface_root}/${folder}/${header})
  endforeach()
  if(arg_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${interface_root})
    target_link_libraries(${name} INTERFACE ${arg_PUBLIC_DEPS})
    return()
  endif()
  set(visible_root ${PROJECT_BINARY_DIR}/visible/${name})
  _rowlark_link(${CMAKE_CURRENT_SOURCE_DIR} ${visible_root}/${folder})
  add_library(${name} ${arg_SOURCES} ${arg_HEADERS})
  target_include_directories(${name} PRIVATE ${visible_root} PUBLIC ${interface_root})
  target_link_libraries(${name} PUBLIC ${arg_PUBLIC_DEPS} PRIVATE rowlark_options ${arg_PRIVATE_DEPS})
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE absolute)
  set_target_properties(${name} PROPERTIES ROWLARK_SOURCES "${absolute}")
endfunction()

# An executable of ours: the options, and the libraries it links.
function(rowlark_executable name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE rowlark_options ${arg_DEPS})
endfunction()
