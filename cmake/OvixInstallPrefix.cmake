# The default installation prefix, /opt/ovix-<version>: the driver directory the capture layer
# looks in (/opt/ovix-<version>/lib/ovix/) lies inside it. Include right after OVIX_VERSION is
# set and before any folder reads CMAKE_INSTALL_PREFIX.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/opt/ovix-${OVIX_VERSION}" CACHE PATH "Installation prefix" FORCE)
endif()
