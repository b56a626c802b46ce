# The installed layout, laid out by `cmake --install` and packaged by cpack:
#   bin/           ovix, ovx_server1, mote_relay  (the configuration's PREFIX)
#   lib/           libovx, libovix
#   lib/ovix/      driver and USB transport libraries (record/: the recording transport)
#   lib/xplane/    the X-Plane plug-in (installed by xplane/)
#   include/ovix.h, lib/pkgconfig/ovix.pc
#   share/ovix/    demo recording, icon, guides (trackir.md: the TrackIR instructions), udev rule
#                  (= PREFIX/../share/ovix/)
#   share/man/man1/ovix.1
# The Debian package adds what a system package owns outside its prefix: /usr/bin/ovix and
# /usr/bin/mote_relay (links into bin/), the udev rule in /usr/lib/udev/rules.d, the manual
# page in /usr/share/man, ovix.pc in /usr/lib/pkgconfig and copyright and changelog in
# /usr/share/doc/ovix.
# Include at the end of the top-level CMakeLists.txt, after every folder is added: targets that
# a build does not have (no Qt, core-only builds) are skipped.

# Programs and libraries find the package's own libraries beside them, wherever it is put.
set(_ovix_programs ovix_cmd ovx_server1 mote_relay)
set(_ovix_libraries ovx ovix)
set(_ovix_drivers libtir libwc libft libftlm libmacwii libwiimote libudp ovusb1 fakeusb libfakeusb)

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
# The records it includes, the same headers every part of ovix builds with.
install(FILES ${PROJECT_SOURCE_DIR}/include/ovix/pose.h ${PROJECT_SOURCE_DIR}/include/ovix/tracking_state.h
        DESTINATION include/ovix)
# The prefix's own file finds the installation from where it lies, wherever it was put; the
# package's copy in /usr/lib/pkgconfig (where pkg-config looks) names the package's prefix.
set(OVIX_PC_PREFIX "\${pcfiledir}/../..")
configure_file(${PROJECT_SOURCE_DIR}/packaging/ovix.pc.in ${CMAKE_BINARY_DIR}/packaging/ovix.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/ovix.pc DESTINATION lib/pkgconfig)
set(OVIX_PC_PREFIX "/opt/ovix-${OVIX_VERSION}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/ovix.pc.in ${CMAKE_BINARY_DIR}/packaging/system/ovix.pc @ONLY)

# Packaged data.
install(FILES ${PROJECT_SOURCE_DIR}/data/ovix.svg ${PROJECT_SOURCE_DIR}/data/guide.md
        DESTINATION share/ovix)
foreach(_rule drivers/tir/60-ovix-trackir.rules outputs/joystick/60-ovix-uinput.rules)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${_rule})
    install(FILES ${PROJECT_SOURCE_DIR}/${_rule} DESTINATION share/ovix)
  endif()
endforeach()
# The TrackIR instructions (udev rule, firmware files), which `ovix devices` points to.
install(FILES ${PROJECT_SOURCE_DIR}/drivers/tir/README.md DESTINATION share/ovix RENAME trackir.md)
if(OVIX_DEMO_RECORDINGS)
  install(FILES ${OVIX_DEMO_RECORDINGS} DESTINATION share/ovix)
endif()

# The manual pages, from the programs' own --help texts.
if(TARGET ovix_cmd)
  set(_man_dir ${CMAKE_BINARY_DIR}/share/man/man1)
  set(_man_pages ovix.1)
  set(_man_args -DOVIX=$<TARGET_FILE:ovix_cmd>)
  set(_man_deps ovix_cmd)
  if(TARGET mote_relay)
    list(APPEND _man_pages mote_relay.1)
    list(APPEND _man_args -DMOTE_RELAY=$<TARGET_FILE:mote_relay>)
    list(APPEND _man_deps mote_relay)
  endif()
  if(TARGET ovix_gui)
    list(APPEND _man_pages ovix-gui.1)
    list(APPEND _man_args -DOVIX_GUI=$<TARGET_FILE:ovix_gui>)
    list(APPEND _man_deps ovix_gui)
  endif()
  set(_man_outputs "")
  foreach(m ${_man_pages})
    list(APPEND _man_outputs ${_man_dir}/${m} ${_man_dir}/${m}.gz)
    install(FILES ${_man_dir}/${m} DESTINATION share/man/man1)
  endforeach()
  add_custom_command(OUTPUT ${_man_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_man_dir}
    COMMAND ${CMAKE_COMMAND} ${_man_args} -DOUT=${_man_dir} -DVERSION=${OVIX_VERSION}
            -P ${PROJECT_SOURCE_DIR}/cmake/OvixManPage.cmake
    DEPENDS ${_man_deps} ${PROJECT_SOURCE_DIR}/cmake/OvixManPage.cmake
    COMMENT "Writing the manual pages from the --help texts")
  add_custom_target(ovix_man_page ALL DEPENDS ${_man_outputs})
endif()

# Files a system package owns outside its prefix, written only when cpack stages the package
# (DESTDIR set, the package's prefix): a developer's `cmake --install` never touches /usr.
set(_pkg_prefix "/opt/ovix-${OVIX_VERSION}")
set(_pkg_links "")
foreach(p ovix mote_relay)
  set(_target ${p})
  if(p STREQUAL "ovix")
    set(_target ovix_cmd)
  endif()
  if(TARGET ${_target})
    list(APPEND _pkg_links ${p})
  endif()
endforeach()
set(_udev_rules ${PROJECT_SOURCE_DIR}/drivers/tir/60-ovix-trackir.rules
                ${PROJECT_SOURCE_DIR}/outputs/joystick/60-ovix-uinput.rules)
set(_pkg_docs ${PROJECT_SOURCE_DIR}/packaging/debian)
install(CODE "
  if(DEFINED ENV{DESTDIR} AND CMAKE_INSTALL_PREFIX STREQUAL \"${_pkg_prefix}\")
    set(_root \"\$ENV{DESTDIR}\")
    file(MAKE_DIRECTORY \"\${_root}/usr/bin\" \"\${_root}/usr/share/doc/ovix\")
    foreach(p ${_pkg_links})
      file(CREATE_LINK \"${_pkg_prefix}/bin/\${p}\" \"\${_root}/usr/bin/\${p}\" SYMBOLIC)
    endforeach()
    foreach(r ${_udev_rules})
      if(EXISTS \"\${r}\")
        file(INSTALL \"\${r}\" DESTINATION /usr/lib/udev/rules.d)
      endif()
    endforeach()
    foreach(m ovix.1.gz mote_relay.1.gz ovix-gui.1.gz)
      if(EXISTS \"${CMAKE_BINARY_DIR}/share/man/man1/\${m}\")
        file(INSTALL \"${CMAKE_BINARY_DIR}/share/man/man1/\${m}\" DESTINATION /usr/share/man/man1)
      endif()
    endforeach()
    # file(INSTALL) puts DESTDIR before an absolute destination itself.
    file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/system/ovix.pc\" DESTINATION /usr/lib/pkgconfig)
    file(INSTALL \"${_pkg_docs}/copyright\" DESTINATION /usr/share/doc/ovix)
    file(ARCHIVE_CREATE OUTPUT \"\${_root}/usr/share/doc/ovix/changelog.gz\"
         PATHS \"${_pkg_docs}/changelog\" FORMAT raw COMPRESSION GZip)
  endif()
")

include(${PROJECT_SOURCE_DIR}/packaging/OvixPackaging.cmake)
