// Simulated cameras of the replay transport. Each answers the control protocol as the camera
// would (configuration and status replies, firmware upload and its checksum, video on and off,
// the threshold) and, while its video runs, delivers the frames of the stimuli file on its data
// endpoint in file order, in a loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "drivers/tir/replay/stimuli_reader.h"
#include "drivers/tir/usb/usb_ifc_types.h"

namespace ovx::replay {

using packet_t = std::vector<unsigned char>;

// The frames of the stimuli file: every "in" line is one transfer of the data endpoint.
class input_data {
  public:
    explicit input_data(const char* data_file);
    bool ready() const { return reader_.is_open(); }
    std::size_t next_frame(unsigned char* out, std::size_t cap) { return reader_.next_in_packet(out, cap); }

  private:
    stimuli_reader reader_;
};

class device_model {
  public:
    explicit device_model(const char* data_file);
    virtual ~device_model();
    device_model(const device_model&) = delete;
    device_model& operator=(const device_model&) = delete;

    virtual bool send_packet(int ep, unsigned char* data, unsigned int size) = 0;
    virtual bool receive_packet(int ep, unsigned char* data, unsigned int size, unsigned int* transferred,
                                int timeout) = 0;

    bool ready() const { return inp_data.ready(); }
    void enqueue_packet(const unsigned char* data, unsigned int size);

  protected:
    // The oldest queued reply into data; false when none is queued.
    bool dequeue_packet(unsigned char* data, unsigned int size, unsigned int* transferred);

    input_data inp_data;
    std::deque<packet_t> packet_buffer;
};

// No firmware; replies and frames on one endpoint.
class smartnav3 : public device_model {
  public:
    smartnav3(const char* data_file, int reply_ep, int data_ep);
    ~smartnav3() override;

    bool receive_packet(int ep, unsigned char* data, unsigned int size, unsigned int* transferred,
                        int timeout) override;
    virtual void video_on();
    virtual void video_off();
    virtual void camera_off();
    virtual void set_leds(unsigned char leds, unsigned char mask);
    virtual void get_config();
    virtual void set_threshold(int threshold);
    virtual void get_status();
    virtual void do_whatever();
    virtual void load_firmware(const unsigned char* data, unsigned int size);

    bool send_packet(int ep, unsigned char* data, unsigned int size) override;

  protected:
    void reply(const packet_t& bytes) { enqueue_packet(bytes.data(), static_cast<unsigned int>(bytes.size())); }
    // The camera's answer to Cfg_reload: the next status poll reports the configuration ready.
    virtual void reload_configuration();

    bool video = false;
    bool camera = false;
    int reply_ep_;
    int data_ep_;
    unsigned char leds_ = 0;
};

// Takes an FPGA image (Fpga_init, then chunks) and reports its checksum in the status.
class tir4 : public smartnav3 {
  public:
    explicit tir4(const char* data_file, int reply_ep = 0x82, int data_ep = 0x82);
    ~tir4() override;
    bool send_packet(int ep, unsigned char* data, unsigned int size) override;
    void get_status() override;
    void load_firmware(const unsigned char* data, unsigned int size) override;

  protected:
    void reload_configuration() override;
    void fpga_init();

    bool fw_loaded_ = false;
    uint32_t fw_sum_ = 0;
    int cfg_flag_ = 1;
};

class tir5 : public tir4 {
  public:
    explicit tir5(const char* data_file);
    ~tir5() override;
    void get_config() override;
};

class smartnav4 : public tir4 {
  public:
    explicit smartnav4(const char* data_file);
    ~smartnav4() override;
    void get_config() override;
    void do_whatever() override;
};

} // namespace ovx::replay

// The model functions the transport calls; one simulated camera per process.
bool init_model(const char* data_file, int model);
bool fakeusb_send(int ep, unsigned char* data, std::size_t size);
bool fakeusb_receive(int ep, unsigned char* data, std::size_t size, std::size_t* transferred, long timeout);
void close_model(unsigned int interface);
