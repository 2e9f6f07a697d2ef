/*
 * Connects the arena bus to a machine in the same process by turning each link request into a
 * direct call. Port accesses and memory accesses are followed by a poll, so the processors have
 * reacted before the caller goes on. Calls run on the caller's thread, and the link holds only a
 * reference to the machine.
 */
#include "sim/InProcessBus.h"

#include "hw/ArenaBus.h"

namespace kova::sim {

namespace {

class InProcessLink : public hw::MachineLink {
  public:
    // The id is taken once per link and handed back in the destructor, so claims made through one
    // bus are kept apart from those of another.
    explicit InProcessLink(Machine &machine) : machine_(machine), client_(machine.newClientId()) {}
    ~InProcessLink() override { machine_.releaseClient(client_); }

    platform::Result<uint8_t> portRead(uint16_t port) override {
        // The value is read before the poll, so the caller gets the port as it was before the
        // processors ran.
        uint8_t value = machine_.portRead(port);
        machine_.poll();
        return value;
    }
    platform::Status portWrite(uint16_t port, uint8_t value) override {
        machine_.portWrite(port, value);
        machine_.poll();
        return {};
    }
    platform::Result<uint32_t> deviceRead(hw::PhysAddr address, unsigned width) override {
        return machine_.deviceRead(address, width);
    }
    platform::Status deviceWrite(hw::PhysAddr address, unsigned width, uint32_t value) override {
        machine_.deviceWrite(address, width, value);
        return {};
    }
    platform::Result<std::vector<uint8_t>> pciConfig(uint32_t bus, uint32_t slot) override {
        return machine_.pciConfig(bus, slot);
    }
    platform::Result<hw::PhysAddr> translate(uint32_t bus, uint64_t busAddress) override {
        return machine_.translate(bus, busAddress);
    }
    platform::Status checkMapping(hw::PhysAddr base, uint64_t length) override {
        return machine_.checkMapping(base, length);
    }
    platform::Result<hw::ClaimAnswer> claim(uint32_t owner, const hw::ResourceList &list) override {
        return machine_.claim(client_, owner, list);
    }
    void afterMemoryAccess() override { machine_.poll(); }

  private:
    Machine &machine_;
    uint64_t client_;
};

}  // namespace

std::unique_ptr<hw::Bus> makeInProcessBus(Machine &machine) {
    return std::make_unique<hw::ArenaBus>(machine.arena(),
                                          std::make_shared<InProcessLink>(machine));
}

}  // namespace kova::sim
