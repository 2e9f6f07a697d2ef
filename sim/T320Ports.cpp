#include "sim/WindowEncoding.h"
#include "sim/Z80Card.h"
#include "sim/Z80PortModels.h"

// T320 register table (port offsets from io_port):
//
//   port  write                                         read
//   0     control and page: bits 4-6 the page (bit 7   0xF0 | the low four bits last
//         ignored), bit 1 enable, bit 0 run; the       written
//         processor runs while bits 0 and 1 are both
//         set (StartCpu 0x03; HaltCpu 0x00, 0x02; a
//         page write page*16 + run bit + 0x02 keeps it
//         running when the run bit is 1)
//   1     window base, T310 family encoding            the value last written
//   2     ignored: the T320 pages through port 0       0xFF
//   3     ignored                                      0xFF
//
// The probe: port 0 reads 0xF-, and after 0x00 to port 0 it reads exactly 0xF0.
namespace kova::sim {

namespace {

class T320Ports : public Z80PortModel {
  public:
    explicit T320Ports(uint32_t window) : window_(encodeT310Window(window).value_or(0)) {}

    uint8_t read(Z80Card &, unsigned offset) override {
        switch (offset) {
            case 0:
                return static_cast<uint8_t>(0xF0 | (control_ & 0x0F));
            case 1:
                return window_;
            default:
                return 0xFF;
        }
    }

    void write(Z80Card &card, unsigned offset, uint8_t value, uint64_t nowUs) override {
        switch (offset) {
            case 0:
                control_ = value;
                card.setPage(value >> 4);
                card.setRunning((value & 0x03) == 0x03, nowUs);
                break;
            case 1:
                window_ = value;
                card.setWindow(decodeT310Window(value));
                break;
            default:
                break;
        }
    }

  private:
    uint8_t control_ = 0;
    uint8_t window_;
};

}  // namespace

std::unique_ptr<Z80PortModel> makeT320Ports(uint32_t window) {
    return std::make_unique<T320Ports>(window);
}

}  // namespace kova::sim
