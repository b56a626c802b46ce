// Stand-in for the TrackIR driver library's device probe, built as libtir.so.0 in a directory
// of its own. FAKE_TIR_PROBE="<dev_found> <have firmware 0|1> <have permission 0|1>" says what
// it finds; unset, it finds nothing. Like the real probe it prints its finding on stdout.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int ovx_int_tir_found(bool* have_firmware,
                                                                        bool* have_permissions) {
    const char* finding = std::getenv("FAKE_TIR_PROBE");
    int found = 0, firmware = 0, permission = 0;
    if (finding == nullptr || std::sscanf(finding, "%d %d %d", &found, &firmware, &permission) != 3)
        return 0;
    std::printf("Found device %X\n", found);
    *have_firmware = firmware != 0;
    *have_permissions = permission != 0;
    return found;
}
