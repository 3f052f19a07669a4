# vennorick_library(NAME DIR SOURCES file... DEPS target...)
#
# A static library of the listed files of DIR. Its consumers include its
# headers as "DIR/name.h", and only through it: the include path each library
# exposes is a folder holding one link, named DIR, to DIR itself, so a header
# of a library that is not linked cannot be found.
function(vennorick_library name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;DEPS")
  set(include_root ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(link_parent ${include_root}/${dir} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${include_root}/${dir} SYMBOLIC)
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/${dir}/)
  set(compiled ${arg_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${include_root})
    target_link_libraries(${name} PUBLIC ${arg_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_root})
    target_link_libraries(${name} INTERFACE ${arg_DEPS})
  endif()
endfunction()

# vennorick_own_headers(TARGET DIR [SCOPE]): lets TARGET (and with SCOPE
# PUBLIC its consumers) include the headers of DIR as "DIR/name.h", and no
# other folder's.
function(vennorick_own_headers target dir)
  set(scope PRIVATE)
  if(ARGC GREATER 2)
    set(scope ${ARGV2})
  endif()
  set(include_root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(link_parent ${include_root}/${dir} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${include_root}/${dir} SYMBOLIC)
  target_include_directories(${target} ${scope} ${include_root})
endfunction()
