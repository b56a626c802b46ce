# Warning flags for every target of ours (not for GoogleTest built from source).
set(OVIX_WARNING_FLAGS -Wall -Wextra -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> -Wcast-align
    -Wformat=2 -Wno-missing-field-initializers)
# g++ 12 warns of overlapping copies inside std::string's own concatenation at -O3 (GCC bug
# 105651, fixed in 13): the benchmark build would not build with warnings as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND OVIX_WARNING_FLAGS $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
if(OVIX_WERROR)
  list(APPEND OVIX_WARNING_FLAGS -Werror)
endif()

function(ovix_warnings target)
  target_compile_options(${target} PRIVATE ${OVIX_WARNING_FLAGS})
endfunction()
