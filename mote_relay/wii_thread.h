// The worker thread that connects the Wiimote, runs the idle light animation and closes the
// connection, and the receiver of cwiid's messages. Its slots run in the window's thread.
#pragma once

#include <cwiid.h>

#include <QThread>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/ipc/ipc_utils.h"

class WiiThread : public QThread {
    Q_OBJECT

  public:
    explicit WiiThread(QObject* parent = nullptr);

    // Asks the worker loop to close the connection; any thread.
    void request_exit() { exit_flag.store(true); }
    // Called from cwiid's thread with the four sources of an infrared report.
    void pass_ir_data(const cwiid_ir_src* src);

    // The record where blobs and previews are published; set before the first connection.
    static void set_record(mmap_s* m) { record.store(m); }

  public slots:
    void pause(int indication);
    void wakeup(int indication);
    void stop();

  signals:
    void change_state(int state);

  protected:
    void run() override;

  private:
    void idle_step();
    void close_wiimote();

    static std::atomic<mmap_s*> record;

    std::atomic<bool> exit_flag{false};
    // Held around every cwiid call on the handle: the window's slots and the worker use it, and
    // the worker closes it.
    std::mutex handle_mx;
    cwiid_wiimote_t* gWiimote = nullptr;
    bdaddr_t bdaddr{};
    int idle_cntr = 0;
    uint8_t idle_sig = 1;
    std::atomic<bool> isIdle{true};

    friend class Wiimote;
};
