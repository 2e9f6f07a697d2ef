#include "sim/WindowEncoding.h"
#include "sim/Z80Card.h"
#include "sim/Z80PortModels.h"

// T310A register table (port offsets from io_port):
//
//   port  write                                         read
//   0     processor control: bit 3 halts the           0x40 while the processor runs, 0x48
//         processor (HaltCpu 0x08); otherwise bit 4     while it is halted
//         starts it at the reset entry (StartCpu
//         0x10, then 0x00); other values change
//         nothing
//   1     window base, T310 family encoding            the value last written
//   2     page register, bits 0-2                      0xF8 | page
//   3     ignored                                      0xFF
//
// The upper bits 0x40 of port 0 are what the T310 family probe takes for a T310A.
namespace kova::sim {

namespace {

class T310APorts : public Z80PortModel {
  public:
    explicit T310APorts(uint32_t window) : window_(encodeT310Window(window).value_or(0)) {}

    uint8_t read(Z80Card &card, unsigned offset) override {
        switch (offset) {
            case 0:
                return card.processor().running() ? 0x40 : 0x48;
            case 1:
                return window_;
            case 2:
                return static_cast<uint8_t>(0xF8 | card.page());
            default:
                return 0xFF;
        }
    }

    void write(Z80Card &card, unsigned offset, uint8_t value, uint64_t nowUs) override {
        switch (offset) {
            case 0:
                if (value & 0x08) {
                    card.setRunning(false, nowUs);
                } else if (value & 0x10) {
                    card.setRunning(true, nowUs);
                }
                break;
            case 1:
                window_ = value;
                card.setWindow(decodeT310Window(value));
                break;
            case 2:
                card.setPage(value);
                break;
            default:
                break;
        }
    }

  private:
    uint8_t window_;
};

}  // namespace

std::unique_ptr<Z80PortModel> makeT310APorts(uint32_t window) {
    return std::make_unique<T310APorts>(window);
}

}  // namespace kova::sim
