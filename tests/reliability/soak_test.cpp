// A long run of the whole chain (this process as the application through libovix, ovx_server1,
// core, scripted test camera at 200 frames a second) under a client that at random (seeded)
// pauses, resumes, recentres, reads poses and restarts. Counters only grow within a session,
// memory and descriptors stay flat, and nothing is left behind (soak_client.h).
//
//   OVIX_SOAK_SECONDS  length of the run (default 60)
//   OVIX_SOAK_SEED     seed of the client's choices (default 1)
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/reliability/chain.h"
#include "tests/reliability/soak_client.h"

namespace {

using namespace ovx_rel;

TEST(Soak, RandomClientKeepsTheChainHealthy) {
    ASSERT_FALSE(build_dir().empty());
    const unsigned seconds = env_number("OVIX_SOAK_SECONDS", 60);
    const unsigned seed = env_number("OVIX_SOAK_SEED", 1);
    std::printf("soak: %u s, seed %u\n", seconds, seed);
    Chain chain;
    auto lines = chain.scene_frames(400, 200);
    lines.push_back("repeat");
    chain.set_script(lines);
    run_random_client(chain, seconds, seed, "soak", std::chrono::milliseconds(5000));
}

} // namespace
