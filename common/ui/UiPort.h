#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The UI port: the only way a tool's core talks to the user. A core asks for message boxes,
// the card selection dialog, the save-file dialog and help pages through it and never sees a
// toolkit. The Qt tools implement it with real windows; tests use ScriptedUi; KOVA_UI=none
// uses HeadlessUi, which writes each box as one line and takes its default answer.
namespace kova::ui {

// The buttons of a message box, in the order they are shown.
enum class Buttons : uint8_t { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

enum class Icon : uint8_t { None, Information, Exclamation, Stop, Question };

// The button that closed a message box.
enum class Answer : uint8_t { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

// The answers of a button set, in button order.
std::span<const Answer> answersOf(Buttons buttons);

std::string_view answerName(Answer answer);  // "OK", "Cancel", "Yes", ...

struct MessageBox {
    std::string caption;
    std::string text;  // may hold line breaks
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    // Position of the default button among the box's buttons; the first unless the tool marks
    // a safer one. A position past the last button means the first.
    std::size_t defaultButton = 0;

    // The answer of the default button.
    Answer defaultAnswer() const;
    // True when answer is one of the box's buttons.
    bool offers(Answer answer) const;
};

// What the card selection dialog ("New KOVA Card") shows. The caller decides the contents;
// the port only shows them and reports the user's choices.
struct CardSelectionRequest {
    std::vector<uint8_t> cards;  // card numbers listed (each shown with "%2d"), in order
    uint8_t currentCard = 0;     // preselected when listed; the selected card starts as it
    unsigned startupCard = 0;    // shown beside "Current startup card:" with "%u"
    bool askOnStartup = false;   // first state of "Always ask for card number on program startup"
    // The reduced form of the loader and the configurator: "Set as default on startup" is
    // disabled and the "Always ask" box is absent.
    bool reduced = false;
};

struct CardSelection {
    bool ok = false;            // false: Cancel
    uint8_t card = 0;           // the selected card (meaningful when ok)
    bool setAsDefault = false;  // "Set as default on startup" checked
    bool askOnStartup = false;  // "Always ask for card number on program startup" checked

    // The dialog's result as the tools use it: 0 for Cancel, card + 1 for OK.
    int result() const { return ok ? card + 1 : 0; }
};

struct FileFilter {
    std::string name;     // "Text Files (*.txt)"
    std::string pattern;  // "*.txt"
};

// The system's save-file dialog.
struct SaveFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::size_t selectedFilter = 0;
    std::string fileName;          // preset name
    bool hideReadOnly = false;     // no read-only box
    bool overwritePrompt = false;  // confirm before an existing file is replaced
    bool pathMustExist = false;    // the chosen file's folder must exist
    bool noChangeDir = false;      // the working directory is left as it was
};

class UiPort {
  public:
    virtual ~UiPort() = default;

    // Shows a message box and returns the button that closed it.
    virtual Answer show(const MessageBox &box) = 0;

    // Runs the card selection dialog.
    virtual CardSelection selectCard(const CardSelectionRequest &request) = 0;

    // Runs the save-file dialog; the chosen path, or nothing for Cancel.
    virtual std::optional<std::string> saveFile(const SaveFileRequest &request) = 0;

    // Shows a topic of a tool's help pages ("trevan.hlp", topic 1).
    virtual void showHelp(std::string_view helpFile, unsigned topic) = 0;
    // Closes the help viewer of a help file, if it is showing it.
    virtual void closeHelp(std::string_view helpFile) = 0;

    // Shorthand for show().
    Answer messageBox(std::string_view caption, std::string_view text,
                      Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
                      std::size_t defaultButton = 0);
};

}  // namespace kova::ui
