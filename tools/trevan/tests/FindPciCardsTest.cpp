// The start-up search for T440 cards and the VxD form of the helper driver loader, against
// fake loaders and a fake helper device.
#include <gtest/gtest.h>

#include <memory>

#include "common/ui/ScriptedUi.h"
#include "platform/Registry.h"
#include "tests/support/TempRoot.h"
#include "tools/trevan/DriverLoader.h"
#include "tools/trevan/FindPciCards.h"

namespace kova::trevan {
namespace {

using protocol::PciCardEntry;

// A device that answers each control code from a table and records every request.
class FakeDevice : public platform::DeviceTransport {
  public:
    // The log is held by shared pointer because the device itself is moved into a DeviceHandle
    // that the code under test owns. The tests can then read the requests after that device is
    // gone.
    struct Log {
        std::vector<platform::DeviceRequest> requests;
    };
    FakeDevice(std::shared_ptr<Log> log, std::function<uint32_t(unsigned)> status,
               std::vector<uint8_t> output = {})
        : log_(std::move(log)), status_(std::move(status)), output_(std::move(output)) {}
    // The request is stored before the status is asked for, so the status function gets 1 for the
    // first request. A refusal is a reply with a non-zero status, not a failed Result, and the
    // same output is returned either way.
    platform::Result<platform::DeviceReply> call(const platform::DeviceRequest &request,
                                                 uint32_t) override {
        log_->requests.push_back(request);
        platform::DeviceReply reply;
        reply.status = status_(static_cast<unsigned>(log_->requests.size()));
        reply.output = output_;
        reply.bytesReturned = static_cast<uint32_t>(output_.size());
        return reply;
    }

  private:
    std::shared_ptr<Log> log_;
    std::function<uint32_t(unsigned)> status_;
    std::vector<uint8_t> output_;
};

// A loader that records the operations asked of it.
class FakeLoader : public DriverLoader {
  public:
    // opens_ has to be set before openAtConstruction, whose result depends on OpenManager. The
    // call is made in this constructor's body, where virtual calls already reach the overrides of
    // FakeLoader; from the base constructor they would not.
    FakeLoader(std::vector<std::string> &calls, bool managerOpens) : calls_(calls) {
        opens_ = managerOpens;
        openAtConstruction();
    }
    bool Install() override { return note("Install"); }
    bool Remove() override { return note("Remove"); }
    bool Start() override { return note("Start"); }
    bool Stop() override { return note("Stop"); }
    // Opening and closing the manager are left out of the record, so the expected call lists hold
    // just the naming and the four driver operations, along with the fixture's own "open".
    bool OpenManager() override { return opens_; }
    void CloseManager() override {}
    void SetNames(const std::string &d, const std::string &s,
                  const std::optional<std::string> &p) override {
        // The base version still runs, so the loader's own handling of the names is kept; the fake
        // merely adds a record, without the image path.
        DriverLoader::SetNames(d, s, p);
        note("SetNames " + d + " " + s);
    }

  private:
    bool note(const std::string &call) {
        calls_.push_back(call);
        return true;
    }
    // A reference to the fixture's list, so the calls can still be checked once FindPciCards has
    // returned and its loader is gone.
    std::vector<std::string> &calls_;
    bool opens_ = true;
};

class FindPciCardsTest : public testing::Test {
  protected:
    // Builds a finder whose two hooks are replaced, with one flag for each step that can fail: no
    // loader at all, a manager that stays closed, or a device that cannot be opened.
    PciCardFinder finder(bool loaderExists, bool managerOpens, bool deviceOpens) {
        PciCardFinder finder;
        // The flags are captured by copy because the hooks run after this function has returned.
        // The fixture is captured by pointer and must outlive the finder.
        finder.createLoader = [=, this]() -> std::unique_ptr<DriverLoader> {
            if (!loaderExists) {
                return nullptr;
            }
            return std::make_unique<FakeLoader>(calls_, managerOpens);
        };
        finder.openDevice = [=, this]() -> platform::Result<platform::DeviceHandle> {
            // Recorded before the failure check, so an open that fails still shows its place in
            // the sequence.
            calls_.push_back("open");
            if (!deviceOpens) {
                return platform::Error{platform::winerror::kFileNotFound, "no CONF440"};
            }
            // One card on bus 2, slot 11. Its encoded bytes are copied into a vector that the
            // device owns, since the local array ends with this call.
            const PciCardEntry card{2, 11, 1};
            const auto bytes = protocol::encodePciCardList({&card, 1});
            return platform::DeviceHandle(std::make_unique<FakeDevice>(
                log_, [](unsigned) { return 0u; },
                std::vector<uint8_t>(bytes.begin(), bytes.end())));
        };
        return finder;
    }

    ui::ScriptedUi ui_;
    std::vector<std::string> calls_;
    std::shared_ptr<FakeDevice::Log> log_ = std::make_shared<FakeDevice::Log>();
};

TEST_F(FindPciCardsTest, InstallsStartsAsksStopsAndRemovesTheHelper) {
    const auto cards = FindPciCards(ui_, finder(true, true, true));
    EXPECT_EQ(cards, (std::vector<PciCardEntry>{{2, 11, 1}}));
    // The helper has to be installed and started before its device is opened, and it is stopped
    // and removed once the question has been asked.
    EXPECT_EQ(calls_, (std::vector<std::string>{"SetNames Conf440 Conf440", "Install", "Start",
                                                "open", "Stop", "Remove"}));
    ASSERT_EQ(log_->requests.size(), 1u);
    EXPECT_EQ(log_->requests[0].controlCode, 0x22003Cu);
    EXPECT_TRUE(log_->requests[0].input.empty());
    // 50 bytes is a two-byte count followed by eight cards of six bytes each: 2 + 8 * 6.
    EXPECT_EQ(log_->requests[0].outputLength, 50u);
    EXPECT_TRUE(ui_.boxes().empty());
}

TEST_F(FindPciCardsTest, NoLoaderForThePlatformSkipsTheSearch) {
    ui_.answer(ui::Answer::Ok);
    EXPECT_TRUE(FindPciCards(ui_, finder(false, true, true)).empty());
    ASSERT_EQ(ui_.boxes().size(), 1u);
    EXPECT_EQ(ui_.boxes()[0].caption, "Fatal Error");
    EXPECT_EQ(ui_.boxes()[0].text, "This program can run only on Win95/Win98/WinNT\n.");
    EXPECT_EQ(ui_.boxes()[0].icon, ui::Icon::Stop);
    // The search ends before the device is tried, although the device hook would have succeeded.
    EXPECT_TRUE(calls_.empty());
}

TEST_F(FindPciCardsTest, ManagerThatDoesNotOpenStillTriesTheDevice) {
    const auto cards = FindPciCards(ui_, finder(true, false, true));
    EXPECT_EQ(cards.size(), 1u);
    // With the manager closed none of the loader's operations run, not even Stop and Remove at the
    // end, yet the device is opened and its card is listed.
    EXPECT_EQ(calls_, std::vector<std::string>{"open"});
}

TEST_F(FindPciCardsTest, HelperDeviceMissingIsToldAndListsNoCard) {
    ui_.answer(ui::Answer::Ok);
    EXPECT_TRUE(FindPciCards(ui_, finder(true, true, false)).empty());
    EXPECT_EQ(ui_.captions(), std::vector<std::string>{"Fatal Error"});
    EXPECT_EQ(ui_.boxes()[0].text, "Conf440.sys can't start, corrupted or unavailable.");
    // A failed open does not cut the sequence short: Stop and Remove still follow, so the helper
    // is not left installed.
    EXPECT_EQ(calls_, (std::vector<std::string>{"SetNames Conf440 Conf440", "Install", "Start",
                                                "open", "Stop", "Remove"}));
}

TEST(DriverLoaderTest, PlatformIdentifierChoosesTheForm) {
    testsupport::TempRoot root;
    // The temporary loader lives until the end of the full expression, so the cast pointer is
    // compared while its object still exists.
    EXPECT_NE(dynamic_cast<NtDriverLoader *>(CreateDriverLoader(2).get()), nullptr);
    EXPECT_NE(dynamic_cast<VxdDriverLoader *>(CreateDriverLoader(1).get()), nullptr);
    EXPECT_EQ(CreateDriverLoader(0), nullptr);
    EXPECT_EQ(CreateDriverLoader(3), nullptr);
}

TEST(DriverLoaderTest, VxdLoaderDeviceIsMissingHere) {
    testsupport::TempRoot root;
    VxdDriverLoader loader;
    // The constructor does not throw when its device cannot be opened. It keeps an error message,
    // and Start and Stop then return false.
    EXPECT_TRUE(loader.HasErrors());
    EXPECT_EQ(loader.messages(), "Cannot open service control manager\n");
    EXPECT_FALSE(loader.Start());
    EXPECT_FALSE(loader.Stop());
}

TEST(DriverLoaderTest, NtLoaderComposesTheImagePathFromTheDriverName) {
    testsupport::TempRoot root;
    NtDriverLoader loader;
    EXPECT_FALSE(loader.HasMessages());
    // Without a path the name is placed in the drivers folder and given the .SYS ending; a path
    // that is passed in is used unchanged and replaces the composed one.
    loader.SetDriver("Conf440", "Conf440", std::nullopt);
    EXPECT_EQ(loader.imagePath(), "/SystemRoot/System32/drivers/Conf440.SYS");
    loader.SetDriver("Conf440", "Conf440", std::string("/opt/x.SYS"));
    EXPECT_EQ(loader.imagePath(), "/opt/x.SYS");
}

class VxdLoaderTest : public testing::Test {
  protected:
    // A loader device whose requests succeed until the given request number.
    VxdDriverLoader loaderFailingFrom(unsigned failing) {
        return VxdDriverLoader(
            registry_, platform::DeviceHandle(std::make_unique<FakeDevice>(
                           log_, [failing](unsigned n) { return n >= failing ? 31u : 0u; })));
    }
    testsupport::TempRoot root_;
    platform::Registry registry_;
    std::shared_ptr<FakeDevice::Log> log_ = std::make_shared<FakeDevice::Log>();
};

TEST_F(VxdLoaderTest, InstallWritesTheVxdKeyAndTellsWhenItExisted) {
    VxdDriverLoader loader = loaderFailingFrom(100);
    ASSERT_FALSE(loader.HasErrors());
    loader.SetDriver("Conf440", "Conf440", std::nullopt);
    EXPECT_EQ(loader.imagePath(), (root_.path() / "lib/kova/Vmm32/Conf440.VXD").string());
    const std::string key = "System\\CurrentControlSet\\Services\\VxD\\Conf440";
    ASSERT_TRUE(loader.Install());
    EXPECT_FALSE(loader.HasMessages());
    // Start is stored as a binary value of one zero byte. std::get throws if the value has another
    // type, so the type is checked too.
    EXPECT_EQ(std::get<std::vector<uint8_t>>(*registry_.readValue(key, "Start")),
              std::vector<uint8_t>{0});
    EXPECT_EQ(std::get<std::string>(*registry_.readValue(key, "StaticVxD")), "*Conf440");
    // Installing over an existing key succeeds and leaves an informational message, while removing
    // a missing key below is an error. By then messages() no longer holds the earlier text.
    ASSERT_TRUE(loader.Install());
    EXPECT_TRUE(loader.HasInfo());
    EXPECT_EQ(loader.messages(), "Conf440 already exists in Win-95 registry\n");
    ASSERT_TRUE(loader.Remove());
    EXPECT_FALSE(registry_.openKey(key).ok());
    EXPECT_FALSE(loader.Remove());
    EXPECT_TRUE(loader.HasErrors());
    EXPECT_EQ(loader.messages(), "Conf440 does not exist in Win-95 registry\n");
}

TEST_F(VxdLoaderTest, StartSendsTheImagePathAndStopReleasesUntilRefused) {
    // Start uses up request 1, which leaves two successful releases for Stop before the refusal.
    VxdDriverLoader loader = loaderFailingFrom(4);
    loader.SetDriver("Conf440", "Conf440", std::string("/x/C.VXD"));
    ASSERT_TRUE(loader.Start());
    ASSERT_EQ(log_->requests.size(), 1u);
    EXPECT_EQ(log_->requests[0].controlCode, 1u);
    // The path is sent with its terminating zero: eight characters make nine bytes.
    EXPECT_EQ(log_->requests[0].input,
              (std::vector<uint8_t>{'/', 'x', '/', 'C', '.', 'V', 'X', 'D', 0}));
    // Requests 2 and 3 release it; the fourth is refused.
    EXPECT_TRUE(loader.Stop());
    ASSERT_EQ(log_->requests.size(), 4u);
    const auto &release = log_->requests[1].input;
    // The block has a fixed size: four 0xFF bytes, then the driver name from offset 4.
    ASSERT_EQ(release.size(), 260u);
    EXPECT_EQ(std::vector<uint8_t>(release.begin(), release.begin() + 11),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 'C', 'o', 'n', 'f', '4', '4', '0'}));
    // A refusal that follows at least one successful release is the normal end of Stop, so it
    // leaves no note.
    EXPECT_FALSE(loader.HasInfo());
}

TEST_F(VxdLoaderTest, StopRefusedAtOnceAddsItsNote) {
    VxdDriverLoader loader = loaderFailingFrom(1);
    loader.SetDriver("Conf440", "Conf440", std::nullopt);
    // With no release granted before the refusal, Stop reports failure.
    EXPECT_FALSE(loader.Stop());
    EXPECT_TRUE(loader.HasInfo());
    EXPECT_EQ(log_->requests.size(), 1u);
}

TEST_F(VxdLoaderTest, StopThatNeverEndsFailsAfterAThousandReleases) {
    // The threshold lies beyond the loader's own limit, so each release succeeds and the limit of
    // 1000 is what ends the loop.
    VxdDriverLoader loader = loaderFailingFrom(5000);
    loader.SetDriver("Conf440", "Conf440", std::nullopt);
    EXPECT_FALSE(loader.Stop());
    EXPECT_EQ(log_->requests.size(), 1000u);
}

}  // namespace
}  // namespace kova::trevan
