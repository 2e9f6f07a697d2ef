#include "common/settings/CardFamily.h"

namespace kova::settings {

CardFamily RecognizeCard(Edition edition, const CardParameters &card) {
    const bool isaValues = card.ReadCardParameter(regvalue::kWindowSegment) != 0;
    const bool t440Values = card.ReadCardParameter(regvalue::kHardWareType) != 0;
    const bool own = edition == Edition::Isa ? isaValues : t440Values;
    const bool other = edition == Edition::Isa ? t440Values : isaValues;
    if (own) {
        return CardFamily::Configured;
    }
    return other ? CardFamily::OtherFamily : CardFamily::NotConfigured;
}

void DeleteOtherFamilyValues(Edition edition, CardParameters &card) {
    if (edition == Edition::Isa) {
        card.DeleteCardParameter(regvalue::kBusNumber);
        card.DeleteCardParameter(regvalue::kSlotNumber);
        card.DeleteCardParameter(regvalue::kCpu);
        card.DeleteCardParameter(regvalue::kHardWareType);
    } else {
        card.DeleteCardParameter(regvalue::kWindowSegment);
        card.DeleteCardParameter(regvalue::kWindowOffset);
        card.DeleteCardParameter(regvalue::kWindowSize);
        card.DeleteCardParameter(regvalue::kIoPort);
    }
}

}  // namespace kova::settings
