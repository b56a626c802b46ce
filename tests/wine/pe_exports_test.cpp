// The exports of the built DLLs, read with objdump from the PE files themselves: exactly the
// names games look up with GetProcAddress, undecorated in the 32-bit DLLs too (no NP_GetData@4),
// and each DLL of the machine its name promises. The 32-bit DLLs are checked here even where
// no 32-bit Wine is there to run them. A DLL that is not there skips, naming why.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "bridge/prefix.h"
#include "testing/support/build_tree.h"
#include "tests/wine/wine_env.h"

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

const std::set<std::string> npclient = {
    "NP_GetSignature", "NP_QueryVersion", "NP_ReCenter", "NP_GetData", "NP_GetDataEX", "NP_RegisterWindowHandle",
    "NP_UnregisterWindowHandle", "NP_RegisterProgramProfileID", "NP_RequestData", "NP_StartDataTransmission",
    "NP_StopDataTransmission", "NP_StartCursor", "NP_StopCursor", "NP_RegisterNotify", "NP_UnregisterNotify",
    "NP_GetParameter", "NP_SetParameter"};
const std::set<std::string> freetrack = {"FTGetData", "FTGetDllVersion", "FTReportName", "FTProvider"};

struct Dll {
    const char* file;
    int bits;
    const std::set<std::string>* names; // none: a program, only its machine is checked
};
const Dll dlls[] = {{"NPClient64.dll", 64, &npclient},
                    {"NPClient.dll", 32, &npclient},
                    {"FreeTrackClient64.dll", 64, &freetrack},
                    {"FreeTrackClient.dll", 32, &freetrack},
                    {"TrackIR.exe", 64, nullptr},
                    {"x86/TrackIR.exe", 32, nullptr}};

class WinePeFile : public ::testing::TestWithParam<Dll> {};

TEST_P(WinePeFile, IsOfItsMachineAndExportsExactlyTheProtocolsNamesUndecorated) {
    const Dll& d = GetParam();
    const std::string path = ovx_wine_test::wine_files() + "/" + d.file;
    if (std::string why = ovx_wine_test::why_not_built(path, d.bits); !why.empty())
        GTEST_SKIP() << why;
    EXPECT_EQ(ovx_bridge::pe_machine(path), d.bits == 64 ? 0x8664 : 0x14c) << d.file;
    if (d.names == nullptr)
        return;
    if (std::system("command -v objdump >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "objdump is missing (scripts/install-deps.sh installs binutils)";
    std::string raw;
    EXPECT_EQ(exports_of(path, &raw), *d.names) << d.file << ":\n" << raw;
}

INSTANTIATE_TEST_SUITE_P(Built, WinePeFile, ::testing::ValuesIn(dlls), [](const ::testing::TestParamInfo<Dll>& i) {
    std::string n;
    for (const char* c = i.param.file; *c != '\0'; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
});

} // namespace
