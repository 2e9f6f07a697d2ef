#include "sim/WindowEncoding.h"
#include "sim/Z80Card.h"
#include "sim/Z80PortModels.h"

// T380 register table (port offsets from io_port):
//
//   port  write                                         read
//   0     processor control: the processor runs while   0xA0 | control bits 0-3
//         bits 1 and 2 are both set (0x06); any other
//         value halts it (HaltCpu 0x00, 0x04; StartCpu
//         0x06)
//   1     window base, T380 encoding                    the value last written (at power-on
//                                                       the encoding of the machine file's
//                                                       window)
//   2     page register, bits 0-2                       0x11, the card's identification
//   3     ignored                                       0xFF
//
// Port 0 never reads 0x0-, 0x4- or 0xF- in its upper bits, so the T310 family's probe does
// not take a T380 for one of its cards.
namespace kova::sim {

namespace {

class T380Ports : public Z80PortModel {
  public:
    explicit T380Ports(uint32_t window) : window_(encodeT380Window(window).value_or(0)) {}

    uint8_t read(Z80Card &, unsigned offset) override {
        switch (offset) {
            case 0:
                return static_cast<uint8_t>(0xA0 | (control_ & 0x0F));
            case 1:
                return window_;
            case 2:
                return 0x11;
            default:
                return 0xFF;
        }
    }

    void write(Z80Card &card, unsigned offset, uint8_t value, uint64_t nowUs) override {
        switch (offset) {
            case 0:
                control_ = value;
                card.setRunning((value & 0x06) == 0x06, nowUs);
                break;
            case 1:
                window_ = value;
                card.setWindow(decodeT380Window(value));
                break;
            case 2:
                card.setPage(value);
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

std::unique_ptr<Z80PortModel> makeT380Ports(uint32_t window) {
    return std::make_unique<T380Ports>(window);
}

}  // namespace kova::sim
