# Table libraries whose C source the table generator writes at build time.
include_guard(GLOBAL)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Cached so that every folder including this file sees them, not only the first.
set(OVN_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")
set(OVN_TABLEGEN ${CMAKE_CURRENT_LIST_DIR}/tablegen.py CACHE INTERNAL "")
file(GLOB tablegen_sources ${CMAKE_CURRENT_LIST_DIR}/*.py)
set(OVN_TABLEGEN_SOURCES ${tablegen_sources} CACHE INTERNAL "")

# ovn_add_table_library(<target> <generator arguments...>)
# A data-only DLL named after the target, built from the generated source.
function(ovn_add_table_library target)
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}.c)
  add_custom_command(OUTPUT ${src}
    COMMAND ${OVN_PYTHON} ${OVN_TABLEGEN} ${ARGN} ${src}
    DEPENDS ${OVN_TABLEGEN_SOURCES}
    COMMENT "Generating the tables of ${target}"
    VERBATIM)
  add_library(${target} SHARED ${src})
  # Kept for the check that the generator reproduces its output.
  set_target_properties(${target} PROPERTIES OVN_TABLE_SOURCE ${src} OVN_TABLE_ARGS "${ARGN}")
  set_property(GLOBAL APPEND PROPERTY OVN_TABLE_LIBRARIES ${target})
endfunction()
