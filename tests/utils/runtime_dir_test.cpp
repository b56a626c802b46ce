// The per-user run-time directory that holds the logs: made private when missing, refused when
// anybody could have prepared it (a link, a wider mode).
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/utils/utils.h"
#include "testing/support/temp_home.h"

namespace {

// Points XDG_RUNTIME_DIR at a fresh private directory inside a temporary home, so each test starts
// without an "ovix" entry in it, and puts the old value back afterwards.
class RuntimeDir : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // Kept apart from the text so that a variable set to nothing is restored as such and not
        // unset. The text itself is copied, because setenv may invalidate what getenv returned.
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        xdg_ = home_.path() + "/run";
        ASSERT_EQ(mkdir(xdg_.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", xdg_.c_str(), 1);
    }
    void TearDown() override {
        if (had_)
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    std::string answer() const {
        std::array<char, 4096> buf{};
        return ovx_int_get_runtime_dir(buf.data(), buf.size()) ? buf.data() : "(none)";
    }

    ovx_test::TempHome home_;
    std::string xdg_;
    std::string old_;
    bool had_ = false;
};

TEST_F(RuntimeDir, IsMadePrivateUnderXdgRuntimeDir) {
    EXPECT_EQ(answer(), xdg_ + "/ovix");
    struct stat st{};
    // lstat does not follow links, so a link to a directory would fail the next check.
    ASSERT_EQ(lstat((xdg_ + "/ovix").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(answer(), xdg_ + "/ovix") << "found again as it is";
}

struct PreparedCase {
    const char* name;
    bool as_link; // else a directory of this mode
    mode_t mode;
};

class RuntimeDirPrepared : public RuntimeDir, public ::testing::WithParamInterface<PreparedCase> {};

TEST_P(RuntimeDirPrepared, IsRefusedAndTheFallbackIsTaken) {
    const std::string dir = xdg_ + "/ovix";
    if (GetParam().as_link) {
        // The target is itself a private directory, so the link alone must be the reason for the
        // refusal.
        ASSERT_EQ(mkdir((xdg_ + "/elsewhere").c_str(), 0700), 0);
        ASSERT_EQ(symlink((xdg_ + "/elsewhere").c_str(), dir.c_str()), 0);
    } else {
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        // mkdir's mode is reduced by the umask: with 077, a requested 0755 would come out as 0700
        // and the case would test nothing. chmod sets the mode exactly.
        ASSERT_EQ(chmod(dir.c_str(), GetParam().mode), 0);
    }
    const std::string got = answer();
    EXPECT_NE(got, dir);
    // Having no directory at all is accepted too; what must not come back is the prepared one. For
    // user 1000 the fallback is "/tmp/ovix-1000".
    if (got != "(none)") {
        EXPECT_EQ(got, "/tmp/ovix-" + std::to_string(geteuid()));
    }
}

INSTANTIATE_TEST_SUITE_P(Prepared, RuntimeDirPrepared,
                         ::testing::Values(PreparedCase{"SymbolicLink", true, 0},
                                           PreparedCase{"OpenToOthers", false, 0755},
                                           PreparedCase{"OpenToTheGroup", false, 0770}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
