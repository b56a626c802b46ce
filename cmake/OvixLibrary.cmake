# Helpers shared by the libraries, drivers and tests.

# ovix_module(<name> SOURCES ... [LIBS ...]): one module of a library, a static PIC archive
# that the shared library takes whole and that unit tests may link on their own.
function(ovix_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_definitions(${name} PRIVATE OVX_BUILDING_LIBRARY)
  target_link_libraries(${name} PUBLIC ${M_LIBS})
  ovix_warnings(${name})
endfunction()

# ovix_driver(<short name> SOURCES ... [LIBS ...] [EXPORT_MAP file]): a driver library
# <short name>.so.0 loaded by the capture layer; it carries the run loop and exports only the run
# loop's entry points, or what EXPORT_MAP lists for drivers that offer more (device probes).
function(ovix_driver name)
  cmake_parse_arguments(D "" "EXPORT_MAP" "SOURCES;LIBS" ${ARGN})
  if(NOT D_EXPORT_MAP)
    set(D_EXPORT_MAP ${PROJECT_SOURCE_DIR}/drivers/runloop/driver_exports.map)
  endif()
  add_library(${name} SHARED ${D_SOURCES})
  target_link_libraries(${name} PRIVATE ovx_runloop ovx ${D_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  # The capture layer opens "<dir>/<short name>.so.0": the file name is the soname.
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name} SUFFIX ".so.0"
                        NO_SONAME OFF LIBRARY_OUTPUT_DIRECTORY ${OVIX_DRIVER_OUTPUT_DIR})
  target_link_options(${name} PRIVATE -Wl,-soname,${name}.so.0 -Wl,--version-script=${D_EXPORT_MAP})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${D_EXPORT_MAP})
  ovix_warnings(${name})
endfunction()
