// The configuration the chain tests track with: the scripted test camera (the test driver,
// loaded for the webcam category) and the default cap (130 x 80 x 100, head centre 160 below
// and 50 behind, as ovx_scene::default_cap()), with PREFIX at the build tree's programs so the
// client library finds ovx_server1 there.
#pragma once

#include <string>

namespace ovx_test {

// extra_global: more entries of [Global], each a whole line; the text may be followed by
// further sections (profiles).
std::string testcam_cap_config(const std::string& build_dir, const std::string& extra_global = "");

} // namespace ovx_test
