/*
 * Tells from two registry values which family a card entry belongs to, and removes the values of
 * the family that is not the edition's own.
 */
#include "common/settings/CardFamily.h"

#include <span>

namespace kova::settings {

CardFamily RecognizeCard(Edition edition, const CardParameters &card) {
    const bool isaValues = card.ReadCardParameter(regvalue::kWindowSegment) != 0;
    const bool t440Values = card.ReadCardParameter(regvalue::kHardWareType) != 0;
    const bool own = edition == Edition::Isa ? isaValues : t440Values;
    const bool other = edition == Edition::Isa ? t440Values : isaValues;
    // The own family is tested first, so an entry with both values nonzero counts as Configured in
    // either edition.
    if (own) {
        return CardFamily::Configured;
    }
    return other ? CardFamily::OtherFamily : CardFamily::NotConfigured;
}

platform::Status DeleteOtherFamilyValues(Edition edition, CardParameters &card) {
    static constexpr std::string_view kT440Values[] = {regvalue::kBusNumber, regvalue::kSlotNumber,
                                                       regvalue::kCpu, regvalue::kHardWareType};
    static constexpr std::string_view kIsaValues[] = {regvalue::kWindowSegment,
                                                      regvalue::kWindowOffset,
                                                      regvalue::kWindowSize, regvalue::kIoPort};
    // Both arrays have four names and so give the same span type, which the conditional needs; a
    // name added to only one of them would not compile.
    for (std::string_view name :
         edition == Edition::Isa ? std::span(kT440Values) : std::span(kIsaValues)) {
        if (platform::Status deleted = card.DeleteCardParameter(name); !deleted) {
            return deleted;
        }
    }
    return {};
}

}  // namespace kova::settings
