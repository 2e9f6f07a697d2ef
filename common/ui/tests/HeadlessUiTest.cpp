/*
 * Exercises HeadlessUi through the calls a core makes, with a string stream in place of the error
 * output so that the written text can be compared. Two parameterised suites cover the line written
 * for a box and the answer it gets. The remaining tests cover card selection and the save-file
 * rules, the latter against real files below a temporary root.
 */
#include "common/ui/HeadlessUi.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/TempRoot.h"

namespace kova::ui {
namespace {

struct LineCase {
    const char *label;
    const char *text;
    const char *line;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label for a failing
// case instead of the raw bytes of the struct.
void PrintTo(const LineCase &c, std::ostream *out) {
    *out << c.label;
}

class HeadlessLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(HeadlessLineTest, OneLinePerBox) {
    const LineCase &c = GetParam();
    std::ostringstream err;
    HeadlessUi ui(err);
    ui.messageBox("Caption", c.text, Buttons::Ok, Icon::Information);
    // The whole stream is compared, so a second line or a break left inside the text fails the
    // test too.
    EXPECT_EQ(err.str(), std::string(c.line) + "\n");
}

// A carriage return followed by a newline counts as one break and gives one blank, while two
// newlines give two. A break at the end still leaves its blank, and an empty text keeps the blank
// after the colon. The labels become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    LineBreaks, HeadlessLineTest,
    testing::Values(LineCase{"Plain", "All is well.", "Caption: All is well."},
                    LineCase{"NewLine", "one\ntwo", "Caption: one two"},
                    LineCase{"CarriageReturnNewLine", "one\r\ntwo", "Caption: one two"},
                    LineCase{"CarriageReturn", "one\rtwo", "Caption: one two"},
                    LineCase{"TwoBreaksTwoBlanks", "one\n\ntwo", "Caption: one  two"},
                    LineCase{"TrailingBreak", "one\n", "Caption: one "},
                    LineCase{"DoubleBlanksKept", "one.  Two.", "Caption: one.  Two."},
                    LineCase{"Empty", "", "Caption: "}),
    [](const testing::TestParamInfo<LineCase> &info) { return info.param.label; });

struct DefaultCase {
    const char *label;
    Buttons buttons;
    std::size_t defaultButton;
    Answer expected;
};

void PrintTo(const DefaultCase &c, std::ostream *out) {
    *out << c.label;
}

class HeadlessDefaultTest : public testing::TestWithParam<DefaultCase> {};

TEST_P(HeadlessDefaultTest, AnswersTheDefaultButton) {
    const DefaultCase &c = GetParam();
    std::ostringstream err;
    HeadlessUi ui(err);
    EXPECT_EQ(ui.messageBox("Quit TREVAN", "Save?", c.buttons, Icon::Question, c.defaultButton),
              c.expected);
}

// The expected answers follow the button order: position 2 of Yes, No, Cancel is Cancel, and
// position 5 of Yes, No does not exist, so the first button answers.
INSTANTIATE_TEST_SUITE_P(
    Buttons, HeadlessDefaultTest,
    testing::Values(DefaultCase{"Ok", Buttons::Ok, 0, Answer::Ok},
                    DefaultCase{"YesNoFirst", Buttons::YesNo, 0, Answer::Yes},
                    DefaultCase{"YesNoSaferSecond", Buttons::YesNo, 1, Answer::No},
                    DefaultCase{"YesNoCancelThird", Buttons::YesNoCancel, 2, Answer::Cancel},
                    DefaultCase{"OkCancelSecond", Buttons::OkCancel, 1, Answer::Cancel},
                    DefaultCase{"RetryCancel", Buttons::RetryCancel, 0, Answer::Retry},
                    DefaultCase{"PastTheLastIsTheFirst", Buttons::YesNo, 5, Answer::Yes}),
    [](const testing::TestParamInfo<DefaultCase> &info) { return info.param.label; });

TEST(HeadlessUiTest, CardSelectionTakesOkWithNothingTouched) {
    std::ostringstream err;
    HeadlessUi ui(err);
    const CardSelection selection =
        ui.selectCard(CardSelectionRequest{{0, 3, 5}, 3, 0, true, false});
    // The preselected card 3 is among those listed, so OK returns it and result() is 3 + 1 = 4.
    // askOnStartup comes back as the request set it, and unlike a message box the dialog writes
    // nothing.
    EXPECT_TRUE(selection.ok);
    EXPECT_EQ(selection.card, 3);
    EXPECT_EQ(selection.result(), 4);
    EXPECT_FALSE(selection.setAsDefault);
    EXPECT_TRUE(selection.askOnStartup);
    EXPECT_TRUE(err.str().empty());
}

class HeadlessSaveFileTest : public testing::Test {
  protected:
    SaveFileRequest request(const std::string &fileName) {
        SaveFileRequest r;
        r.title = "Save Configuration in Text Form...";
        r.filters = {{"Text Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*.*"}};
        r.fileName = fileName;
        r.hideReadOnly = true;
        r.overwritePrompt = true;
        r.pathMustExist = true;
        r.noChangeDir = true;
        return r;
    }
    testsupport::TempRoot root_;
    std::ostringstream err_;
    // Declared after err_ because members are initialised in declaration order and this one is
    // constructed from the stream.
    HeadlessUi ui_{err_};
};

TEST_F(HeadlessSaveFileTest, NewFileInAnExistingFolderIsTaken) {
    const std::string name = (root_ / "config.txt").string();
    EXPECT_EQ(ui_.saveFile(request(name)), name);
}

TEST_F(HeadlessSaveFileTest, ExistingFileIsNotReplacedWhenOverwritingIsConfirmed) {
    const std::string name = (root_ / "config.txt").string();
    testsupport::writeFile(name, "old");
    // With overwritePrompt set, an existing file would need a confirmation that nobody can give,
    // so the result is Cancel. The same name without the prompt is accepted below, which shows
    // that the flag decides and not the file alone.
    EXPECT_EQ(ui_.saveFile(request(name)), std::nullopt);
    SaveFileRequest noPrompt = request(name);
    noPrompt.overwritePrompt = false;
    EXPECT_EQ(ui_.saveFile(noPrompt), name);
}

TEST_F(HeadlessSaveFileTest, MissingFolderOrNameIsCancel) {
    // The folder "nowhere" is not created under the root, so pathMustExist is not met.
    const std::string name = (root_ / "nowhere" / "config.txt").string();
    EXPECT_EQ(ui_.saveFile(request(name)), std::nullopt);
    EXPECT_EQ(ui_.saveFile(request("")), std::nullopt);
}

}  // namespace
}  // namespace kova::ui
