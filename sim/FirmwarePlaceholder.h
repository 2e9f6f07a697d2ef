#pragma once

#include "sim/CardProgram.h"

namespace kova::sim {

// Stands for the BSC V2 firmware until its engine is plugged in: it serves the mailbox
// (flag at 0xF000, block at 0xF001, data from 0xF010), answers READ_CODE_VERSION with the
// image's version string and return code 0, answers every other command with return code
// 0xFF and no data, and clears the flag after writing its reply.
class FirmwarePlaceholder : public CardProgram {
  public:
    explicit FirmwarePlaceholder(const ProgramContext &context);

    void start(uint64_t nowUs) override;
    void hostWrote(uint64_t nowUs) override;
    void tick(uint64_t) override {}
    std::optional<uint64_t> nextWakeup() const override { return std::nullopt; }
    std::string describe() const override;

    static inline constexpr uint8_t kUnknownCommand = 0xFF;

  private:
    void serveMailbox();

    ProgramContext context_;
};

std::unique_ptr<CardProgram> makeFirmwarePlaceholder(const ProgramContext &context);

}  // namespace kova::sim
