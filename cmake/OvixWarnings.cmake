# Warning flags for every target of ours (not for GoogleTest built from source).
set(OVIX_WARNING_FLAGS -Wall -Wextra -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> -Wcast-align
    -Wformat=2 -Wno-missing-field-initializers)
if(OVIX_WERROR)
  list(APPEND OVIX_WARNING_FLAGS -Werror)
endif()

function(ovix_warnings target)
  target_compile_options(${target} PRIVATE ${OVIX_WARNING_FLAGS})
endfunction()
