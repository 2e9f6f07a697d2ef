#pragma once

#include <QTest>
#include <condition_variable>
#include <mutex>
#include <string>

#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"
#include "platform/Registry.h"
#include "tests/support/TempRoot.h"
#include "tools/galvor/tests/FakeCards.h"

// What the loader's window tests share: the card model with a gate in front of the mailbox,
// and two configured T380 cards.
namespace kova::galvor::testing {

// A load stops at READ_CODE_VERSION until the test opens the gate.
class GatedCards : public FakeCards {
  public:
    using FakeCards::FakeCards;
    uint8_t control(protocol::CommandBlock &block, uint8_t card) override {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        waiting_ = false;
        return FakeCards::control(block, card);
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool waiting_ = false;
};

// Cards 0 and 2 are T380s with their windows in the registry and a firmware image in
// kova.ini; the other card numbers have no settings, so their loads fail.
inline void configureTwoCards(const testsupport::TempRoot &root, FakeCards &cards) {
    platform::Registry registry;
    for (unsigned card : {0u, 2u}) {
        const std::string key = settings::cardKey(card);
        QVERIFY(registry.writeValue(key, "window_segment", uint32_t{0xD000}).ok());
        QVERIFY(registry.writeValue(key, "window_offset", uint32_t{card * 0x2000}).ok());
        QVERIFY(registry.writeValue(key, "window_size", uint32_t{0x2000}).ok());
        cards.add(static_cast<uint8_t>(card), Model::T380);
    }
    std::string image(0x200, 'x');
    image[0] = 'F';
    const auto path = (root / "code_440").string();
    testsupport::writeFile(path, image);
    settings::kovaini::writeString("GALVOR", "code_440", path);
    cards.cardsWord = 0x00050000;  // cards 0 and 2 configured
}

}  // namespace kova::galvor::testing
