// Where the installation's pieces lie, found from the running program: bin/ holds ovix and
// ovx_server1 (this directory is the configuration's PREFIX), share/ovix/ the packaged data,
// lib/ovix/ the driver libraries. A build tree has the same shape.
#pragma once

#include <string>

namespace ovix_cli {

// Directory of the running executable, without a trailing slash; empty when unknown.
std::string program_dir();
// <program dir>/../share/ovix/<name>
std::string data_file(const std::string& name);
// <program dir>/../<relative>
std::string beside_bin(const std::string& relative);
// The user's configuration file, <HOME>/.config/ovix/ovix1.conf; empty when HOME is unset.
std::string config_file();

} // namespace ovix_cli
