// The exports of the built DLLs, read with objdump from the PE files themselves: exactly the
// names games look up with GetProcAddress, undecorated in the 32-bit DLLs too (no NP_GetData@4),
// and each DLL of the machine its name promises. The 32-bit DLLs are checked here even where
// no 32-bit Wine is there to run them.
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "bridge/prefix.h"
#include "testing/support/build_tree.h"

namespace {

// Runs objdump on a DLL and collects the export names it prints, then compares them as a whole set
// with the names listed here, so a missing name and an extra one both fail. Reading switches on at
// the name table's heading and off at the first line without a bracketed ordinal, while the full
// output, error text too, goes into raw for the failure message. The test walks a table of DLLs,
// passes over those not built, and checks machine and exports of the rest. Without objdump it
// skips before it looks at a file.
std::set<std::string> exports_of(const std::string& dll, std::string* raw) {
    std::set<std::string> names;
    FILE* p = popen(("objdump -p '" + dll + "' 2>&1").c_str(), "r");
    if (p == nullptr)
        return names;
    char line[512];
    bool in_table = false;
    while (fgets(line, sizeof line, p) != nullptr) {
        *raw += line;
        const std::string l = line;
        if (l.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            in_table = true;
            continue;
        }
        if (in_table) {
            const std::size_t close = l.find(']');
            if (l.find('[') == std::string::npos || close == std::string::npos) {
                in_table = false;
                continue;
            }
            std::string name = l.substr(close + 1);
            name.erase(0, name.find_first_not_of(" \t"));
            // On a name of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so
            // the whole string is erased.
            name.erase(name.find_last_not_of(" \t\r\n") + 1);
            names.insert(name);
        }
    }
    pclose(p);
    return names;
}

struct Dll {
    const char* file;
    // The PE header's machine field: 0x8664 is x86-64, 0x14c is 32-bit x86.
    uint16_t machine;
    std::set<std::string> names;
};

const std::set<std::string> npclient = {
    "NP_GetSignature", "NP_QueryVersion", "NP_ReCenter", "NP_GetData", "NP_GetDataEX", "NP_RegisterWindowHandle",
    "NP_UnregisterWindowHandle", "NP_RegisterProgramProfileID", "NP_RequestData", "NP_StartDataTransmission",
    "NP_StopDataTransmission", "NP_StartCursor", "NP_StopCursor", "NP_RegisterNotify", "NP_UnregisterNotify",
    "NP_GetParameter", "NP_SetParameter"};
const std::set<std::string> freetrack = {"FTGetData", "FTGetDllVersion", "FTReportName", "FTProvider"};

TEST(WineDllExports, EachDllExportsExactlyTheProtocolsNamesUndecorated) {
    if (std::system("command -v objdump >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "objdump is missing (binutils)";
    const std::string dir = ovx_test::build_dir() + "/share/ovix/wine/";
    const Dll dlls[] = {{"NPClient64.dll", 0x8664, npclient},
                        {"NPClient.dll", 0x14c, npclient},
                        {"FreeTrackClient64.dll", 0x8664, freetrack},
                        {"FreeTrackClient.dll", 0x14c, freetrack}};
    int checked = 0;
    for (const Dll& d : dlls) {
        const std::string path = dir + d.file;
        // A file that does not exist has machine 0, so a build with only the 64-bit DLLs checks
        // two and prints a note for the other two.
        if (ovx_bridge::pe_machine(path) == 0) {
            std::printf("%s was not built here (no cross compiler for it)\n", d.file);
            continue;
        }
        ++checked;
        EXPECT_EQ(ovx_bridge::pe_machine(path), d.machine) << d.file;
        std::string raw;
        EXPECT_EQ(exports_of(path, &raw), d.names) << d.file << ":\n" << raw;
    }
    EXPECT_EQ(ovx_bridge::pe_machine(dir + "TrackIR.exe"), 0x8664);
    if (checked == 0)
        GTEST_SKIP() << "no DLLs were built (no mingw-w64 at configure time)";
}

} // namespace
