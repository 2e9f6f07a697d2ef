#pragma once

#include "hw/SimWire.h"
#include "platform/DeviceFrame.h"
#include "platform/DeviceServer.h"
#include "sim/Machine.h"

namespace kova::sim {

// Answers the requests of kovasim's bus socket (hw/SimWire.h lists them) from the machine.
// A request whose input does not have its code's layout is refused with kInvalidParameter,
// an unknown code with kInvalidFunction; the connection stays. The claims of a client are
// released when its connection ends.
class MachineService {
  public:
    explicit MachineService(Machine &machine) : machine_(machine) {}

    platform::DeviceReply handle(platform::ClientId client, const platform::DeviceRequest &request);
    void disconnected(platform::ClientId client) { machine_.releaseClient(client); }

    // The card list as the control interface prints it, a line a card.
    static std::string cardsText(const std::vector<CardStatus> &cards);

  private:
    platform::DeviceReply lineFault(const hw::simwire::LineFaultArgs &args);

    Machine &machine_;
};

}  // namespace kova::sim
