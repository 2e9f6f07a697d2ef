#pragma once

#include <cstdint>
#include <memory>

#include "sim/Z80Card.h"

// The port models of the Z80 cards, each made with the window address the card has at
// power-on.
namespace kova::sim {

std::unique_ptr<Z80PortModel> makeT380Ports(uint32_t window);
std::unique_ptr<Z80PortModel> makeT310APorts(uint32_t window);
std::unique_ptr<Z80PortModel> makeT310EPorts(uint32_t window);
std::unique_ptr<Z80PortModel> makeT320Ports(uint32_t window);

}  // namespace kova::sim
