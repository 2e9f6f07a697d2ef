#include "tools/trevan/FindPciCards.h"

#include "platform/PlatformId.h"
#include "tools/trevan/Texts.h"

namespace kova::trevan {

PciCardFinder systemPciCardFinder() {
    return PciCardFinder{
        [] { return CreateDriverLoader(platform::platformId()); },
        [] { return platform::DeviceHandle::open(kHelperDevice); },
    };
}

std::vector<protocol::PciCardEntry> FindPciCards(ui::UiPort &ui, const PciCardFinder &finder) {
    std::unique_ptr<DriverLoader> loader = finder.createLoader();
    if (!loader) {
        ui.messageBox(text::kFatalErrorCaption, kNoLoaderText, ui::Buttons::Ok, ui::Icon::Stop);
        return {};
    }
    if (loader->HasErrors()) {
        // Its manager could not be opened: nothing to install, start, stop or remove; the
        // helper may still be running on its own.
        loader.reset();
    } else {
        loader->SetDriver(kHelperDriverName, kHelperDriverName, std::nullopt);
        (void)loader->Install();
        (void)loader->Start();
    }

    // The reply buffer starts empty, so a failed query lists no card.
    protocol::PciCardListBytes reply{};
    if (auto device = finder.openDevice(); !device) {
        ui.messageBox(text::kFatalErrorCaption, kHelperUnavailableText, ui::Buttons::Ok,
                      ui::Icon::Stop);
    } else {
        platform::DeviceRequest request;
        request.controlCode = protocol::kIoctlListT440Cards;
        request.outputLength = protocol::kPciCardListSize;
        if (auto answer = device->control(request)) {
            std::copy_n(answer->output.begin(), std::min(answer->output.size(), reply.size()),
                        reply.begin());
        }
        device->close();
    }

    if (loader) {
        (void)loader->Stop();
        (void)loader->Remove();
    }
    return protocol::decodePciCardList(reply);
}

}  // namespace kova::trevan
