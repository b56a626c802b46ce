// How long the window's UI thread goes without running its event loop while tracking starts,
// while the preview runs and while curves are tuned: the real window, server and core, the
// scripted test camera. A probe timer asks to run every millisecond; the longest gap between
// two of its runs is the longest the window was frozen. The goal is under 16 ms (one frame of
// a 60 Hz display). For comparison, the reference calls libovix's start on the UI thread the
// way a window without a worker would.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "client/ovlib.h"
#include "gui/main_window.h"
#include "tests/gui/gui_fixture.h"

namespace {

class StallProbe {
  public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ != 0)
                worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
    }
    void start() {
        worst_ = 0;
        last_ = 0;
        clock_.start();
        timer_.start();
    }
    double stop_ms() {
        timer_.stop();
        return worst_ / 1e6;
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

// Runs the event loop until done() holds or ms pass; false on the deadline.
bool run_until(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer check;
    check.setInterval(2);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() > ms)
            loop.quit();
    });
    check.start();
    loop.exec();
    return done();
}

void run_for(int ms) { run_until([] { return false; }, ms); }

bool running(ovix_gui::MainWindow& w) {
    const ovix_gui::TrackerSnapshot s = w.link().snapshot();
    return s.state == RUNNING && s.have_view && !w.live_page()->preview()->image().isNull();
}

void BM_WindowStartAndPreview(benchmark::State& state) {
    ovx_gui_test::CameraWorld world;
    ovix_gui::MainWindow w;
    w.show();
    w.show_page("live");
    run_until([&] { return w.worker().idle(); }, 10000);
    StallProbe probe;
    double worst_start = 0, worst_preview = 0;
    for (auto _ : state) {
        probe.start();
        w.live_page()->start_button()->click();
        if (!run_until([&] { return running(w); }, 20000)) {
            const ovix_gui::TrackerSnapshot s = w.link().snapshot();
            const std::string why = "tracking did not start: mode " + std::to_string(static_cast<int>(s.mode)) +
                                    " state " + std::to_string(s.state) + " view " + std::to_string(s.have_view) +
                                    " image " + std::to_string(!w.live_page()->preview()->image().isNull()) + " " +
                                    w.live_page()->state_label()->text().toStdString() +
                                    "; " + w.live_page()->message_label()->text().toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
        worst_start = std::max(worst_start, probe.stop_ms());
        probe.start();
        run_for(1000); // the preview at its 30 per second, poses at the camera's 100
        worst_preview = std::max(worst_preview, probe.stop_ms());
        w.live_page()->stop_button()->click();
        run_until([&] { return w.live_page()->start_button()->isEnabled(); }, 10000);
    }
    state.counters["ui_stall_start_ms"] = worst_start;
    state.counters["ui_stall_preview_ms"] = worst_preview;
}
BENCHMARK(BM_WindowStartAndPreview)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowCurveTuningWhileTracking(benchmark::State& state) {
    ovx_gui_test::CameraWorld world;
    ovix_gui::MainWindow w;
    w.show();
    w.show_page("live");
    w.live_page()->start_button()->click();
    if (!run_until([&] { return running(w); }, 20000)) {
        state.SkipWithError("tracking did not start");
        return;
    }
    w.show_page("profiles");
    run_until([&] { return w.profiles_page()->axes() != nullptr; }, 10000);
    ovix_gui::SettingField* f = w.profiles_page()->field("-sensitivity");
    StallProbe probe;
    double worst = 0;
    int n = 0;
    for (auto _ : state) {
        probe.start();
        // Each edit writes the file (lock, re-read, sync, rename) and asks the tracker to reload.
        f->edit()->setText(QString::number(2.0 + (n++ % 10) * 0.5));
        emit f->edit()->editingFinished();
        run_until([&] { return w.worker().idle(); }, 10000);
        run_for(50);
        worst = std::max(worst, probe.stop_ms());
    }
    state.counters["ui_stall_ms"] = worst;
    w.live_page()->stop_button()->click();
    run_until([&] { return w.link().snapshot().mode == ovix_gui::LinkMode::idle; }, 10000);
}
BENCHMARK(BM_WindowCurveTuningWhileTracking)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: libovix's start and the first pose waited for on the calling thread.
void BM_ReferenceStartOnTheCallingThread(benchmark::State& state) {
    ovx_gui_test::CameraWorld world;
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (ovx_init(nullptr) != 0) {
            state.SkipWithError("ovx_init failed");
            break;
        }
        pose_t p{};
        while ((ovx_get_pose_full(&p) != 0 || p.counter == 0) && clock.elapsed() < 20000) {
        }
        worst = std::max(worst, clock.nsecsElapsed() / 1e6);
        ovx_shutdown();
    }
    state.counters["blocked_ms"] = worst;
}
BENCHMARK(BM_ReferenceStartOnTheCallingThread)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("OVIX_BUILD_DIR", OVIX_BENCH_BUILD_DIR, 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
