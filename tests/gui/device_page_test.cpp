// The Device and Profiles pages against the preferences file: choosing each device kind writes
// what `ovix config init` writes for it, a value out of range is refused in its field, and
// profiles are created, copied, retitled and deleted.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <vector>
#include <map>
#include <sstream>
#include <string>

#include "gui/main_window.h"
#include "gui/orientation_choice.h"
#include "tests/gui/gui_fixture.h"
#include "testing/support/build_tree.h"
#include "tools/ovix/config_template.h"

namespace {

using Sections = std::map<std::string, std::map<std::string, std::string>>;

Sections parse(const std::string& text) {
    Sections out;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        auto eq = line.find(" = \"");
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        out[section][line.substr(0, eq)] = line.substr(eq + 4, line.size() - eq - 5);
    }
    return out;
}

// What `ovix config init` writes: the real command, in a HOME of its own.
std::string config_init(const std::string& device, const std::string& model, const std::string& id) {
    ovx_test::TempHome other;
    std::string cmd = ovx_test::build_dir() + "/bin/ovix config init --device " + device + " --model " + model +
                      (id.empty() ? "" : " --id " + id) + " >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return other.read_config();
}

struct KindCase {
    int index; // in the Device page's list
    const char* device;
    const char* model; // the model init pairs with it
    const char* id;
};
const KindCase kinds[] = {
    {0, "tir", "cap", ""},
    {1, "webcam", "cap", "testcam0"},
    {2, "webcam-face", "face", "testcam0"},
    {3, "wiimote", "cap", ""},
    {4, "udp", "cap", ""},
};

void choose(ovix_gui::MainWindow& w, const KindCase& k) {
    w.device_page()->camera()->setCurrentText(k.id);
    w.device_page()->kind()->setCurrentIndex(k.index);
    emit w.device_page()->kind()->activated(k.index);
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
}

class DevicePageTest : public testing::TestWithParam<KindCase> {};

// With no configuration yet the window writes the very file the command writes.
TEST_P(DevicePageTest, FirstChoiceWritesWhatConfigInitWrites) {
    const KindCase k = GetParam();
    const std::string expected = config_init(k.device, k.model, k.id);
    ovx_test::TempHome home;
    ovix_gui::MainWindow w;
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    choose(w, k);
    // The PREFIX is the directory of the running program in both cases: the build's bin.
    EXPECT_EQ(parse(home.read_config()), parse(expected));
}

// Over an existing configuration the device's section and Global's choice match the command's,
// and the rest of the file stays.
TEST_P(DevicePageTest, LaterChoiceSetsTheSameDeviceSettings) {
    const KindCase k = GetParam();
    const Sections expected = parse(config_init(k.device, k.model, k.id));
    ovx_test::TempHome home;
    home.write_config(config_init(k.index == 0 ? "wiimote" : "tir", "clip", "") + "\n[Mine]\nKeep = \"this\"\n");
    ovix_gui::MainWindow w;
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    choose(w, k);
    const Sections got = parse(home.read_config());
    const std::string section = ovix_cli::device_section(*ovix_cli::parse_device(k.device));
    EXPECT_EQ(got.at("Global").at("Input"), section);
    EXPECT_EQ(got.at(section), expected.at(section));
    EXPECT_EQ(got.at("Mine").at("Keep"), "this");
    // The face goes with the face webcam only: its model follows the device.
    const std::string model = got.at("Global").at("Model");
    EXPECT_EQ(got.at(model).at("Model-type") == "Face", std::string(k.model) == "face") << model;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DevicePageTest, testing::ValuesIn(kinds),
                         [](const testing::TestParamInfo<KindCase>& i) {
                             std::string n = i.param.device;
                             for (char& c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

QStringList listed_titles(ovix_gui::ProfilesPage* page) {
    QStringList t;
    for (int i = 0; i < page->profiles()->count(); ++i)
        t << page->profiles()->item(i)->text();
    return t;
}

// Every file under dir, relative to it.
std::vector<std::string> files_under(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::end(it);
         it.increment(ec))
        if (!it->is_directory())
            found.push_back(std::filesystem::relative(it->path(), dir).string());
    return found;
}

int ovix_command(const std::string& args) {
    const std::string cmd = ovx_test::build_dir() + "/bin/ovix " + args + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Opening the window on a fresh home and going through its pages writes nothing: `ovix config
// init` then finds no file, as on a machine the window never ran on.
TEST(FreshHome, OpeningTheWindowWritesNothing) {
    ovx_test::TempHome home;
    {
        ovix_gui::MainWindow w;
        w.show();
        for (const QString& page : ovix_gui::MainWindow::page_names()) {
            w.show_page(page);
            ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
        }
        EXPECT_TRUE(w.profiles_page()->status()->text().contains("Device page")) << w.profiles_page()->status()->text().toStdString();
    }
    EXPECT_EQ(files_under(home.path()), std::vector<std::string>{});
    EXPECT_EQ(ovix_command("config init --device tir --model cap"), 0);
}

// Start on a fresh home asks for the device instead of starting a tracker that cannot run.
TEST(FreshHome, StartAsksForTheDeviceFirst) {
    ovx_test::TempHome home;
    ovix_gui::MainWindow w;
    w.show_page("live");
    w.show();
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    QTest::mouseClick(w.live_page()->start_button(), Qt::LeftButton);
    ASSERT_TRUE(ovx_gui_test::wait_for(
        [&] { return w.live_page()->message_label()->text().contains("choose your camera on the Device page"); }))
        << w.live_page()->message_label()->text().toStdString();
    EXPECT_EQ(w.link().snapshot().mode, ovix_gui::LinkMode::idle);
    EXPECT_TRUE(w.live_page()->start_button()->isEnabled());
    EXPECT_EQ(files_under(home.path()), std::vector<std::string>{});
}

// The first device choice writes a whole file: `ovix config check` accepts it, and `ovix
// config init` treats it as the complete file it is (it refuses to overwrite it without
// --force), and the Profiles page shows the Default profile.
TEST(FreshHome, ChoosingADeviceWritesACompleteFile) {
    ovx_test::TempHome home;
    ovix_gui::MainWindow w;
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    choose(w, kinds[1]);
    EXPECT_EQ(ovix_command("config check"), 0) << home.read_config();
    EXPECT_EQ(ovix_command("config init --device tir --model cap"), 1);
    EXPECT_EQ(ovix_command("config init --device tir --model cap --force"), 0);
    EXPECT_EQ(ovix_command("config check"), 0) << home.read_config();
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle() && w.profiles_page()->axes() != nullptr; }));
    EXPECT_EQ(listed_titles(w.profiles_page()), QStringList{"Default"});
}

// The Device page shows what the chosen device uses, as the settings table assigns keys to
// devices; the orientation shows for every camera.
struct RowsCase {
    KindCase kind;
    bool camera, threshold, blob_sizes, field_of_view, learn_face, port;
};
const RowsCase rows_cases[] = {
    {kinds[0], false, true, true, false, false, false},
    {kinds[1], true, true, true, true, false, false},
    {kinds[2], true, false, false, true, true, false},
    {kinds[3], false, false, false, false, false, false},
    {kinds[4], false, false, false, false, false, true},
};

TEST(DevicePageRows, OnlyTheSettingsTheDeviceUses) {
    for (const RowsCase& c : rows_cases) {
        SCOPED_TRACE(c.kind.device);
        ovx_test::TempHome home;
        home.write_config(config_init(c.kind.device, c.kind.model, c.kind.id));
        ovix_gui::MainWindow w;
        w.show();
        ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
        ovix_gui::DevicePage* page = w.device_page();
        ASSERT_EQ(page->kind()->currentIndex(), c.kind.index);
        EXPECT_EQ(page->row_shown(page->camera()), c.camera);
        EXPECT_EQ(page->row_shown(page->mode()), c.camera);
        EXPECT_EQ(page->row_shown(page->field("Threshold")), c.threshold);
        EXPECT_EQ(page->row_shown(page->field("Min-blob")), c.blob_sizes);
        EXPECT_EQ(page->row_shown(page->field("Max-blob")), c.blob_sizes);
        EXPECT_EQ(page->row_shown(page->field("Field-of-view")), c.field_of_view);
        EXPECT_EQ(page->row_shown(page->learn_row()), c.learn_face);
        EXPECT_EQ(page->row_shown(page->field("Port")), c.port);
        EXPECT_EQ(page->row_shown(page->listen_address()), c.port);
        if (c.port) {
            EXPECT_EQ(page->listen_address()->text(), "127.0.0.1");
        }
        EXPECT_EQ(page->row_shown(page->orientation()), !c.port) << "no camera to mount for poses over UDP";
    }
}

// The UDP input's address is written as typed when it is one; anything else is refused, saying
// what it takes.
TEST(DevicePageRows, ListenAddressIsCheckedAndWritten) {
    ovx_test::TempHome home;
    home.write_config(config_init("udp", "cap", ""));
    ovix_gui::MainWindow w;
    w.show();
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    QLineEdit* listen = w.device_page()->listen_address();
    listen->setText("lan-host");
    emit listen->editingFinished();
    EXPECT_TRUE(w.device_page()->status()->text().contains("is not an IP address"))
        << w.device_page()->status()->text().toStdString();
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    EXPECT_EQ(parse(home.read_config()).at("Udp").at("Listen-address"), "127.0.0.1");
    listen->setText("0.0.0.0");
    emit listen->editingFinished();
    ASSERT_TRUE(ovx_gui_test::wait_for([&] {
        return w.worker().idle() && parse(home.read_config()).at("Udp").at("Listen-address") == "0.0.0.0";
    }));
}

// The mounting is chosen by words; the file keeps the flag sum the tracking code reads.
TEST(DevicePageRows, OrientationInWords) {
    QStringList seen;
    for (int v = 0; v < ovix_gui::orientation_count; ++v)
        seen << ovix_gui::orientation_words(v);
    EXPECT_EQ(seen.removeDuplicates(), 0) << seen.join(" / ").toStdString();
    EXPECT_EQ(seen[0], "Normal");
    EXPECT_EQ(seen[1], "Mirrored");
    EXPECT_EQ(seen[3], "Upside down");
    EXPECT_EQ(seen[8], "From behind");
    EXPECT_EQ(seen[11], "Upside down, from behind");

    ovx_test::TempHome home;
    home.write_config(config_init("tir", "cap", ""));
    ASSERT_EQ(ovix_command("config set Global Camera-orientation 11"), 0);
    ovix_gui::MainWindow w;
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    QComboBox* orientation = w.device_page()->orientation();
    EXPECT_EQ(orientation->currentText(), "Upside down, from behind");
    const int mirrored = orientation->findText("Mirrored");
    ASSERT_GE(mirrored, 0);
    orientation->setCurrentIndex(mirrored);
    emit orientation->activated(mirrored);
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    EXPECT_EQ(parse(home.read_config()).at("Global").at("Camera-orientation"), "1");
    EXPECT_EQ(ovix_command("config check"), 0);
}

// Learn-face is switched in the face webcam's section.
TEST(DevicePageRows, LearnFaceSwitch) {
    ovx_test::TempHome home;
    home.write_config(config_init("webcam-face", "face", "testcam0"));
    ovix_gui::MainWindow w;
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    QCheckBox* learn = w.device_page()->learn_face();
    EXPECT_TRUE(learn->isChecked()) << "the table's default";
    for (const char* expected : {"No", "Yes"}) {
        learn->click();
        ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
        const auto file = parse(home.read_config());
        EXPECT_EQ(file.at(file.at("Global").at("Input")).at("Learn-face"), expected);
    }
    EXPECT_EQ(ovix_command("config check"), 0);
    // With nothing tracking, Relearn now says when the face is learnt.
    w.device_page()->relearn()->click();
    EXPECT_TRUE(w.device_page()->status()->text().contains("next Start")) << w.device_page()->status()->text().toStdString();
}

// A value outside the table's range is refused in the field with the range, and not written;
// a value inside it is written.
TEST(SettingFields, OutOfRangeIsRefusedInTheField) {
    ovx_test::TempHome home;
    home.write_config(config_init("tir", "cap", ""));
    ovix_gui::MainWindow w;
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    ovix_gui::SettingField* threshold = w.device_page()->field("Threshold");
    ASSERT_NE(threshold, nullptr);
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return threshold->edit()->text() == "140"; }));

    struct Entry {
        const char* typed;
        bool accepted;
    };
    for (const Entry e : {Entry{"999", false}, Entry{"12", false}, Entry{"abc", false}, Entry{"140.5", false},
                          Entry{"200", true}}) {
        SCOPED_TRACE(e.typed);
        threshold->edit()->setFocus();
        threshold->edit()->selectAll();
        QTest::keyClicks(threshold->edit(), e.typed);
        QTest::keyClick(threshold->edit(), Qt::Key_Return);
        ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
        const auto file = parse(home.read_config());
        if (e.accepted) {
            EXPECT_TRUE(threshold->problem().isEmpty());
            EXPECT_EQ(file.at("TrackIR").at("Threshold"), e.typed);
        } else {
            EXPECT_TRUE(threshold->problem().contains("30 to 253")) << threshold->problem().toStdString();
            EXPECT_EQ(file.at("TrackIR").at("Threshold"), "140");
        }
    }

    // The profile fields are checked against the table the same way.
    w.show_page("profiles");
    ovix_gui::SettingField* dead_zone = w.profiles_page()->field("-deadzone");
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.profiles_page()->axes() != nullptr; }));
    dead_zone->edit()->selectAll();
    QTest::keyClicks(dead_zone->edit(), "5");
    QTest::keyClick(dead_zone->edit(), Qt::Key_Return);
    EXPECT_FALSE(dead_zone->problem().isEmpty());
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    EXPECT_EQ(parse(home.read_config()).at("Default").at("Yaw-deadzone"), "0.0");
}

// Titles as the list shows them, in order.
QStringList listed(ovix_gui::ProfilesPage* page) {
    QStringList t;
    for (int i = 0; i < page->profiles()->count(); ++i)
        t << page->profiles()->item(i)->text();
    return t;
}

// The window reads the file through the store, as tracking and `ovix config check` do: line
// ends of a Windows editor show the same profiles.
TEST(ProfilesPage, ListsTheProfilesOfAFileWithCrlfLineEnds) {
    ovx_test::TempHome home;
    ASSERT_EQ(ovix_command("config init --device tir --model cap"), 0);
    ASSERT_EQ(ovix_command("config profile Racing"), 0);
    std::string crlf;
    for (char c : home.read_config())
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    home.write_config(crlf);
    ASSERT_EQ(ovix_command("config check"), 0) << "the file stays one the tracking reads";
    ovix_gui::MainWindow w;
    w.show_page("profiles");
    ovix_gui::ProfilesPage* page = w.profiles_page();
    EXPECT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle() && listed(page).size() == 2; }))
        << listed(page).join(",").toStdString();
    EXPECT_EQ(listed(page), (QStringList{"Default", "Racing"}));
}

// A FIFO where the configuration should be: the store never opens it, so the window's worker
// goes on and the window can end.
TEST(ProfilesPage, AFifoInTheFilesPlaceDoesNotHoldTheWindow) {
    ovx_test::TempHome home;
    const std::string dir = home.path() + "/.config/ovix";
    std::filesystem::create_directories(dir);
    const std::string fifo = dir + "/ovix1.conf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> ended{false};
    std::thread unblock;
    {
        ovix_gui::MainWindow w;
        w.show_page("profiles");
        const bool idle = ovx_gui_test::wait_for([&] { return w.worker().idle(); }, std::chrono::milliseconds(5000));
        EXPECT_TRUE(idle) << "the worker waits for a writer of the FIFO";
        if (!idle) // a writer now and then lets a worker stuck in open go, so the test ends
            unblock = std::thread([&] {
                while (!ended) {
                    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        close(fd);
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
    }
    ended = true;
    if (unblock.joinable())
        unblock.join();
}

TEST(ProfilesPage, CreateCopyRetitleAndDelete) {
    ovx_test::TempHome home;
    home.write_config(config_init("tir", "cap", ""));
    ovix_gui::MainWindow w;
    w.show_page("profiles");
    ovix_gui::ProfilesPage* page = w.profiles_page();
    auto settled = [&] { return ovx_gui_test::wait_for([&] { return w.worker().idle() && page->axes() != nullptr; }); };
    ASSERT_TRUE(settled());
    ASSERT_EQ(listed(page), QStringList{"Default"});

    // A copy carries the tuned values of the profile shown.
    page->axes_list()->setCurrentRow(0);
    ovix_gui::SettingField* sensitivity = page->field("-sensitivity");
    sensitivity->edit()->selectAll();
    QTest::keyClicks(sensitivity->edit(), "7.5");
    QTest::keyClick(sensitivity->edit(), Qt::Key_Return);
    ASSERT_TRUE(settled());
    page->create_profile("Racing", true);
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle() && page->profile() == "Racing"; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(listed(page), (QStringList{"Default", "Racing"}));
    auto file = parse(home.read_config());
    EXPECT_EQ(file.at("Profile1").at("Title"), "Racing");
    EXPECT_EQ(file.at("Profile1").at("Yaw-sensitivity"), "7.5");
    EXPECT_EQ(file.at("Profile1").at("Pitch-sensitivity"), "5");

    // A new profile without copying is empty: tracking gives it Default's values.
    page->create_profile("Plain", false);
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle() && page->profile() == "Plain"; }))
        << page->profile().toStdString() << " " << listed(page).join(",").toStdString() << "\n" << home.read_config();
    ASSERT_TRUE(settled());
    EXPECT_EQ(parse(home.read_config()).at("Profile2").at("Title"), "Plain");

    // A name the file cannot hold, or one that would act on a terminal, is refused with the
    // reason, and no empty section is left behind.
    const std::string before = home.read_config();
    for (const char* bad : {"Say \"hi\"", "Esc\x1b[31m"}) {
        page->create_profile(QString::fromUtf8(bad), false);
        ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle() && page->status()->text().contains("holds"); }))
            << page->status()->text().toStdString();
        EXPECT_EQ(home.read_config(), before) << bad;
        page->status()->clear();
    }

    page->retitle_profile("Rally");
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle() && listed(page).contains("Rally"); }));
    EXPECT_EQ(listed(page), (QStringList{"Default", "Racing", "Rally"}));

    page->delete_profile();
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle() && !listed(page).contains("Rally"); }));
    file = parse(home.read_config());
    EXPECT_EQ(file.count("Profile2"), 0u) << "no entry of the deleted profile is left";
    EXPECT_EQ(file.at("Profile1").at("Title"), "Racing");

    // Default stays whatever is asked.
    ASSERT_TRUE(settled());
    auto found = page->profiles()->findItems("Default", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    page->profiles()->setCurrentItem(found.front());
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle() && page->profile() == "Default"; }));
    page->delete_profile();
    ASSERT_TRUE(settled());
    EXPECT_EQ(parse(home.read_config()).at("Default").at("Title"), "Default");
}

// The One Euro filter is chosen per axis; its settings are checked against the table and a
// copy of the profile carries them.
TEST(ProfilesPage, OneEuroFilterIsChosenAndTunedPerAxis) {
    ovx_test::TempHome home;
    home.write_config(config_init("tir", "cap", ""));
    ovix_gui::MainWindow w;
    w.show_page("profiles");
    ovix_gui::ProfilesPage* page = w.profiles_page();
    auto settled = [&] { return ovx_gui_test::wait_for([&] { return w.worker().idle() && page->axes() != nullptr; }); };
    ASSERT_TRUE(settled());
    page->axes_list()->setCurrentRow(0); // yaw
    EXPECT_EQ(page->filter_type()->currentData().toString(), "Classic") << "a file of config init";
    // Each filter shows its own settings only.
    const auto shown = [&](const char* suffix) { return page->field(suffix)->isVisibleTo(page); };
    EXPECT_TRUE(shown("-filter"));
    EXPECT_FALSE(shown("-beta") || shown("-min-cutoff") || shown("-derivative-cutoff"));
    page->filter_type()->setCurrentIndex(1);
    EXPECT_FALSE(shown("-filter"));
    EXPECT_TRUE(shown("-beta") && shown("-min-cutoff") && shown("-derivative-cutoff"));
    ovix_gui::SettingField* beta = page->field("-beta");
    ASSERT_NE(beta, nullptr);
    beta->edit()->selectAll();
    QTest::keyClicks(beta->edit(), "0.02");
    QTest::keyClick(beta->edit(), Qt::Key_Return);
    ovix_gui::SettingField* cutoff = page->field("-min-cutoff");
    cutoff->edit()->selectAll();
    QTest::keyClicks(cutoff->edit(), "0"); // below its range
    QTest::keyClick(cutoff->edit(), Qt::Key_Return);
    EXPECT_FALSE(cutoff->problem().isEmpty());
    ASSERT_TRUE(settled());
    auto file = parse(home.read_config());
    EXPECT_EQ(file.at("Default").at("Yaw-filter-type"), "One-euro");
    EXPECT_EQ(file.at("Default").at("Yaw-beta"), "0.02");
    EXPECT_EQ(file.at("Default").count("Yaw-min-cutoff"), 0u);
    EXPECT_EQ(file.at("Default").count("Pitch-filter-type"), 0u) << "the other axes keep theirs";

    page->axes_list()->setCurrentRow(1); // pitch
    EXPECT_EQ(page->filter_type()->currentData().toString(), "Classic");
    page->axes_list()->setCurrentRow(0);
    EXPECT_EQ(page->filter_type()->currentData().toString(), "One-euro");

    page->create_profile("Smooth", true);
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle() && page->profile() == "Smooth"; }));
    ASSERT_TRUE(settled());
    file = parse(home.read_config());
    EXPECT_EQ(file.at("Profile1").at("Yaw-filter-type"), "One-euro");
    EXPECT_EQ(file.at("Profile1").at("Yaw-beta"), "0.02");
    EXPECT_EQ(file.at("Profile1").at("Pitch-filter-type"), "Classic");
}

// The camera's placement on the Device page and the profile's auto-centre rate on the
// Profiles page: what `ovix calibrate camera` wrote is shown, and a value typed is written.
TEST(PlacementAndAutoCentre, ShownAndWritten) {
    ovx_test::TempHome home;
    home.write_config(config_init("tir", "cap", ""));
    ASSERT_EQ(ovix_command("config set Global Camera-pitch 24.5"), 0);
    ovix_gui::MainWindow w;
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    ovix_gui::DevicePage* device = w.device_page();
    ASSERT_NE(device->field("Camera-pitch"), nullptr);
    EXPECT_EQ(device->field("Camera-pitch")->value(), 24.5);
    EXPECT_TRUE(device->row_shown(device->field("Camera-roll")));
    ovix_gui::SettingField* roll = device->field("Camera-roll");
    roll->edit()->selectAll();
    QTest::keyClicks(roll->edit(), "-3");
    QTest::keyClick(roll->edit(), Qt::Key_Return);
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    EXPECT_EQ(parse(home.read_config()).at("Global").at("Camera-roll"), "-3");

    w.show_page("profiles");
    ovix_gui::ProfilesPage* page = w.profiles_page();
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle() && page->axes() != nullptr; }));
    auto* rate = page->findChild<ovix_gui::SettingField*>("Auto-centre-rate");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->value(), 0.0);
    rate->edit()->selectAll();
    QTest::keyClicks(rate->edit(), "0.5");
    QTest::keyClick(rate->edit(), Qt::Key_Return);
    ASSERT_TRUE(ovx_gui_test::wait_for([&] { return w.worker().idle(); }));
    EXPECT_EQ(parse(home.read_config()).at("Default").at("Auto-centre-rate"), "0.5");
    EXPECT_EQ(ovix_command("config check"), 0);
}

} // namespace
