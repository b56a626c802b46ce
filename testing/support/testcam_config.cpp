/*
 * Builds the configuration by joining strings, with extra_global placed right after PREFIX so that
 * its entries still fall under [Global].
 */
#include "testing/support/testcam_config.h"

namespace ovx_test {

std::string testcam_cap_config(const std::string& build_dir, const std::string& extra_global) {
    // The newline before [Testcam] ends an extra_global that lacks one, so the header still starts
    // its own line.
    return "[Global]\n"
           "Input = \"Testcam\"\n"
           "Model = \"TestCap\"\n"
           "PREFIX = \"" + build_dir + "/bin\"\n" +
           extra_global +
           "\n[Testcam]\n"
           "Capture-device = \"Webcam\"\n"
           "Capture-device-id = \"testcam0\"\n"
           "\n[TestCap]\n"
           "Model-type = \"Cap\"\n"
           "Active = \"no\"\n"
           "Cap-X = \"130\"\n"
           "Cap-Y = \"80\"\n"
           "Cap-Z = \"100\"\n"
           "Head-Y = \"160\"\n"
           "Head-Z = \"50\"\n";
}

} // namespace ovx_test
