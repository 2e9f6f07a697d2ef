#pragma once

#include <cstdint>
#include <string>

#include "common/protocol/CommandBlock.h"

// The tester's result line for a command's reply: "Return code: 0x%02X - ", then the failure
// text for a nonzero code, or what the reply holds for a zero one.
namespace kova::solka {

std::string testerResultLine(uint8_t command, const protocol::CommandBlock &reply);

}  // namespace kova::solka
