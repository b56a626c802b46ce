# OVIX_SANITIZE=address,undefined or thread instruments every target, GoogleTest included.
if(OVIX_SANITIZE)
  set(_san "-fsanitize=${OVIX_SANITIZE}" -fno-omit-frame-pointer)
  if(OVIX_SANITIZE MATCHES "undefined")
    list(APPEND _san -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_san})
  add_link_options(${_san})
endif()
