/*
 * Ties each button set to a fixed array of answers, from which the rest is derived:
 * defaultAnswer() indexes the array and offers() searches it. messageBox() packs its arguments
 * into a MessageBox and passes it to the virtual show(), so each implementation handles boxes in
 * one place.
 */
#include "common/ui/UiPort.h"

#include <algorithm>
#include <array>

namespace kova::ui {

namespace {

// The order inside these arrays is what defaultButton counts in: position 1 is No in kYesNo but
// Retry in kAbortRetryIgnore. They have static storage, so the spans that answersOf() returns stay
// valid.
constexpr std::array kOk{Answer::Ok};
constexpr std::array kOkCancel{Answer::Ok, Answer::Cancel};
constexpr std::array kYesNo{Answer::Yes, Answer::No};
constexpr std::array kYesNoCancel{Answer::Yes, Answer::No, Answer::Cancel};
constexpr std::array kRetryCancel{Answer::Retry, Answer::Cancel};
constexpr std::array kAbortRetryIgnore{Answer::Abort, Answer::Retry, Answer::Ignore};

}  // namespace

std::span<const Answer> answersOf(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok:
            return kOk;
        case Buttons::OkCancel:
            return kOkCancel;
        case Buttons::YesNo:
            return kYesNo;
        case Buttons::YesNoCancel:
            return kYesNoCancel;
        case Buttons::RetryCancel:
            return kRetryCancel;
        case Buttons::AbortRetryIgnore:
            return kAbortRetryIgnore;
    }
    // Reached only for a value outside the enumerators. The span is never empty, which
    // defaultAnswer() needs for its call of front().
    return kOk;
}

std::string_view answerName(Answer answer) {
    switch (answer) {
        case Answer::Ok:
            return "OK";
        case Answer::Cancel:
            return "Cancel";
        case Answer::Yes:
            return "Yes";
        case Answer::No:
            return "No";
        case Answer::Retry:
            return "Retry";
        case Answer::Abort:
            return "Abort";
        case Answer::Ignore:
            return "Ignore";
    }
    return "?";
}

Answer MessageBox::defaultAnswer() const {
    const std::span<const Answer> answers = answersOf(buttons);
    // For YesNo, position 1 gives No, while position 5 is past the two entries and gives Yes.
    return defaultButton < answers.size() ? answers[defaultButton] : answers.front();
}

bool MessageBox::offers(Answer answer) const {
    const std::span<const Answer> answers = answersOf(buttons);
    return std::find(answers.begin(), answers.end(), answer) != answers.end();
}

Answer UiPort::messageBox(std::string_view caption, std::string_view text, Buttons buttons,
                          Icon icon, std::size_t defaultButton) {
    return show(MessageBox{std::string(caption), std::string(text), buttons, icon, defaultButton});
}

}  // namespace kova::ui
