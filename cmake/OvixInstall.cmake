# The installed layout, laid out by `cmake --install` and packaged by cpack:
#   bin/           ovix, ovx_server1, mote_relay  (the configuration's PREFIX)
#   lib/           libovx, libovix
#   lib/ovix/      driver and USB transport libraries (record/: the recording transport)
#   lib/xplane/    the X-Plane plug-in (installed by xplane/)
#   include/ovix.h, lib/pkgconfig/ovix.pc
#   share/ovix/    demo recording, icon, guides, udev rule  (= PREFIX/../share/ovix/)
# Include at the end of the top-level CMakeLists.txt, after every folder is added: targets that
# a build does not have (no Qt, core-only builds) are skipped.

# Programs and libraries find the package's own libraries beside them, wherever it is put.
set(_ovix_programs ovix_cmd ovx_server1 mote_relay)
set(_ovix_libraries ovx ovix)
set(_ovix_drivers libtir libwc libft libmacwii libwiimote ovusb1 fakeusb libfakeusb)

foreach(t ${_ovix_programs})
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
    install(TARGETS ${t} RUNTIME DESTINATION bin)
  endif()
endforeach()
foreach(t ${_ovix_libraries})
  if(TARGET ${t})
    install(TARGETS ${t} LIBRARY DESTINATION lib)
  endif()
endforeach()
foreach(t ${_ovix_drivers})
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/..")
    install(TARGETS ${t} LIBRARY DESTINATION lib/ovix NAMELINK_SKIP)
  endif()
endforeach()

# The recording transport of `ovix record`, under the USB transport's name in a folder of its own.
if(TARGET ovx_record_transport)
  install(TARGETS ovx_record_transport LIBRARY DESTINATION lib/ovix/record NAMELINK_SKIP)
endif()

# The Wine bridge's DLLs and TrackIR.exe, when the mingw-w64 cross compilers built them:
# `ovix wine setup` copies them into each game's prefix.
if(OVIX_WINE_ARCHES)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/share/ovix/wine DESTINATION share/ovix)
endif()

# For application developers.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/include/ovix.h DESTINATION include)
configure_file(${PROJECT_SOURCE_DIR}/packaging/ovix.pc.in ${CMAKE_BINARY_DIR}/packaging/ovix.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/ovix.pc DESTINATION lib/pkgconfig)

# Packaged data.
install(FILES ${PROJECT_SOURCE_DIR}/data/ovix.svg ${PROJECT_SOURCE_DIR}/data/guide.md
        DESTINATION share/ovix)
if(EXISTS ${PROJECT_SOURCE_DIR}/drivers/tir/60-ovix-trackir.rules)
  install(FILES ${PROJECT_SOURCE_DIR}/drivers/tir/60-ovix-trackir.rules DESTINATION share/ovix)
endif()
if(OVIX_DEMO_RECORDINGS)
  install(FILES ${OVIX_DEMO_RECORDINGS} DESTINATION share/ovix)
endif()

include(${PROJECT_SOURCE_DIR}/packaging/OvixPackaging.cmake)
