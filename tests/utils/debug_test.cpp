// Debug letters of OVIX_DBG.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utils/utils.h"
#include "testing/support/log_capture.h"

namespace {

// One value of OVIX_DBG with the letters that must then read as on and those that must read as
// off.
struct DbgCase {
    const char* value; // null: unset
    std::string on;
    std::string off;
};

TEST(DebugFlag, LettersOfTheVariableSwitchAreasOn) {
    const std::vector<DbgCase> cases = {
        {nullptr, "", "fprtu"},
        {"", "", "fprtu"},
        {"pt", "pt", "fruPT"}, // case-sensitive
        {"tu", "tu", "fpr"},
        {"xfy", "f", "prtu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        // Scoped to the loop body, so each case's value is undone before the next one is set.
        ovx_test::ScopedEnv env("OVIX_DBG", c.value);
        for (char letter : c.on)
            EXPECT_EQ(ovx_int_get_dbg_flag(letter), DBG_ON) << letter;
        for (char letter : c.off)
            EXPECT_EQ(ovx_int_get_dbg_flag(letter), DBG_OFF) << letter;
    }
}

TEST(DebugFlag, EnvironmentIsReadOnEveryCall) {
    ovx_test::ScopedEnv env("OVIX_DBG", "r");
    EXPECT_EQ(ovx_int_get_dbg_flag('r'), DBG_ON);
    // Changes the variable behind env's back; env still restores the value from before the test.
    setenv("OVIX_DBG", "u", 1);
    EXPECT_EQ(ovx_int_get_dbg_flag('r'), DBG_OFF);
}

TEST(DebugFlag, TerminatorIsNoLetter) {
    ovx_test::ScopedEnv env("OVIX_DBG", "pt");
    // A plain strchr search would also match the string's terminating zero.
    EXPECT_EQ(ovx_int_get_dbg_flag('\0'), DBG_OFF);
    // Narrowed to char, 't' + 256 would become 't', which is switched on here.
    EXPECT_EQ(ovx_int_get_dbg_flag('t' + 256), DBG_OFF);
}

} // namespace
