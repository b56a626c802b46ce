// Profiles page: the profiles of the configuration (list, create, copy, rename, delete) and,
// for each axis, every response setting beside its curve. A change is written off the UI
// thread and then every running tracker is asked to re-read the profile, so it applies at once.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QWidget>

#include "core/axes/axis.h"
#include "gui/curve_view.h"
#include "gui/setting_field.h"
#include "gui/tracker_link.h"

namespace ovix_gui {

class ProfilesPage : public QWidget {
    Q_OBJECT
  public:
    explicit ProfilesPage(TrackerLink& link, QWidget* parent = nullptr);
    ~ProfilesPage() override;

    void refresh();                   // lists the profiles again
    // The profile shown, by its title: how tracking (ovx_init, the loaders) names a profile.
    QString profile() const { return profile_; }
    QListWidget* profiles() const { return profiles_; }
    QLabel* status() const { return status_; }
    QListWidget* axes_list() const { return axes_list_; }
    SettingField* field(const QString& suffix) const;
    QComboBox* filter_type() const { return filter_type_; }
    CurveView* curve() const { return curve_; }
    ovx_axes_t axes() const { return axes_; }

    // What the buttons do once their dialog has the name: a new profile (a copy of the one
    // shown when copy), a new title for the one shown, and deleting the one shown.
    void create_profile(const QString& title, bool copy);
    void retitle_profile(const QString& title);
    void delete_profile();

  signals:
    void profile_shown(const QString& title); // the profile Start tracks with

  private:
    void load_profile(const QString& section);
    void show_axis();
    void changed(const char* suffix, double value);
    void flag_changed(const char* suffix, bool value);
    void filter_type_changed();
    // Shows the settings of the chosen filter only (Smoothing for Classic, the three One-euro ones).
    void show_filter_rows();
    void update_marker();
    void ask_new_profile(bool copy);
    void ask_new_title();

    TrackerLink& link_;
    QListWidget* profiles_;
    QListWidget* axes_list_;
    QCheckBox* enabled_;
    QCheckBox* inverted_;
    QComboBox* filter_type_;
    QFormLayout* response_form_ = nullptr;
    QList<SettingField*> fields_;
    CurveView* curve_;
    QLabel* status_;
    QString profile_;
    ovx_axes_t axes_ = nullptr; // the window's copy; only the UI thread changes it
    bool showing_ = false;
};

} // namespace ovix_gui
