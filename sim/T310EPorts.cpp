#include "sim/WindowEncoding.h"
#include "sim/Z80Card.h"
#include "sim/Z80PortModels.h"

// T310E register table (port offsets from io_port):
//
//   port  write                                         read
//   0     control latch: bits 1-2 are kept, they do    0xF0 | latch bits 1-2, | 0x01 while
//         not move the processor (HaltCpu writes       the processor runs, | 0x08 while it
//         0x02 here after halting through port 3)      is halted; never 0xF0 itself
//   1     window base, T310 family encoding            the value last written
//   2     page register, bits 0-2                      0xF8 | page
//   3     run register: bit 0 set runs the processor   0xFE | run bit
//         from the reset entry, clear halts it
//         (StartCpu 0x01, HaltCpu 0x00)
//
// The probe: port 0 reads 0xF- (a T310E or a T320); after 0x00 to port 0 a T310E does not
// read 0xF0 (so it is no T320); after 0x00 to port 3 its processor is halted and port 0
// reads 0xF8.
namespace kova::sim {

namespace {

class T310EPorts : public Z80PortModel {
  public:
    explicit T310EPorts(uint32_t window) : window_(encodeT310Window(window).value_or(0)) {}

    uint8_t read(Z80Card &card, unsigned offset) override {
        bool running = card.processor().running();
        switch (offset) {
            case 0:
                return static_cast<uint8_t>(0xF0 | (latch_ & 0x06) | (running ? 0x01 : 0x08));
            case 1:
                return window_;
            case 2:
                return static_cast<uint8_t>(0xF8 | card.page());
            default:
                return running ? 0xFF : 0xFE;
        }
    }

    void write(Z80Card &card, unsigned offset, uint8_t value, uint64_t nowUs) override {
        switch (offset) {
            case 0:
                latch_ = value;
                break;
            case 1:
                window_ = value;
                card.setWindow(decodeT310Window(value));
                break;
            case 2:
                card.setPage(value);
                break;
            default:
                card.setRunning((value & 0x01) != 0, nowUs);
                break;
        }
    }

  private:
    uint8_t latch_ = 0;
    uint8_t window_;
};

}  // namespace

std::unique_ptr<Z80PortModel> makeT310EPorts(uint32_t window) {
    return std::make_unique<T310EPorts>(window);
}

}  // namespace kova::sim
