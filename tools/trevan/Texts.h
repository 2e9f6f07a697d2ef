/*
 * Keeps the wording of boxes and captions and a few file names in one place, as constants without
 * any logic. Each is an inline pointer to a literal, so the sources that include it share one
 * object and nothing has to be freed. Long sentences are written as adjacent literals, which the
 * compiler joins with nothing between them: the blank at the end of a piece has to stay, or two
 * words run together.
 */
#pragma once

// The configurator's message boxes and window texts that both editions share.
namespace kova::trevan::text {

// Takes a C string and then an unsigned number, in that order, as printf does: "Demo" and 2 give
// "Demo (Card 2)".
inline constexpr const char *kCaptionFormat = "%s (Card %u)";
inline constexpr const char *kProgramTitle = "BSCV2 TREVANurator";
inline constexpr const char *kHelpFile = "trevan.hlp";

inline constexpr const char *kLoadErrorCaption = "Configuration Load Error";
// A yes asks for the reset, not for another attempt at loading.
inline constexpr const char *kFatalLoadQuestion =
    "A fatal loading error occurred.  Reset the configuration to default values?";
inline constexpr const char *kLoadAfterSelectFailed =
    "The configuration file pathname should be changed to reflect the new location of the "
    "configuration file for this card number.  Otherwise, the current configuration in memory "
    "may be edited and saved for use with this card number.";

inline constexpr const char *kFatalErrorCaption = "Fatal Error";
inline constexpr const char *kCheckPathnameAdvice =
    "You are advised to check the configuration file pathname in the Configuration menu.";

inline constexpr const char *kNewConfigurationCaption = "New Configuration";
inline constexpr const char *kNewEntryForCard0 =
    "A new configuration entry was created for the default card 0";
inline constexpr const char *kNewEntryForSpecifiedCard =
    "A new configuration entry was created for the specified logical card";

inline constexpr const char *kNewCardNumberCaption = "New Card Number";
inline constexpr const char *kNewCardNumberQuestion =
    "The specified logical card number has not been configured yet.  Create a new "
    "configuration entry for it?";

inline constexpr const char *kSelectCardCaption = "Select Card and Load Configuration";
// Here a yes gives up the changes, whereas a yes to kQuitQuestion keeps them, so the two answers
// must not be handled alike.
inline constexpr const char *kSelectCardQuestion =
    "Changes that have been made to the current card's configuration will be lost if you "
    "proceed.  Are you sure you want to load another configuration?";

inline constexpr const char *kFileOpenErrorCaption = "FILE OPEN ERROR";
inline constexpr const char *kNoPathname =
    "No pathname exists in KOVA.INI for the configuration file!";

inline constexpr const char *kConfigurationErrorsCaption = "Configuration Errors";
// A yes here means saving with the errors left in.
inline constexpr const char *kSaveAnywayQuestion =
    "Errors have been found in one or more configuration settings.  Do you want to ignore "
    "these errors and save anyway?";

inline constexpr const char *kFileCreateErrorCaption = "FILE CREATE/WRITE ERROR";
inline constexpr const char *kRestartCaption = "Restart KOVA Service";

inline constexpr const char *kQuitCaption = "Quit TREVAN";
inline constexpr const char *kQuitQuestion =
    "Changes have been made to this card's configuration.  Save these changes before quitting?";

inline constexpr const char *kTextFileErrorCaption = "File Open Error";
inline constexpr const char *kTextFileError = "Unable to open file for writing!";

// A save whose registry values could not be written (the file written before them is put
// back as it was). The text is the store's own sentence.
inline constexpr const char *kRegistryWriteErrorCaption = "Registry Write Error";

inline constexpr const char *kAboutCaption = "About TREVANurator v1.1nt";
// The line breaks are part of the text and make three lines in the box that TrevanWindow::about()
// shows.
inline constexpr const char *kAboutText =
    "TREVAN for NT - Bisync V2 Configurator\nKOVA host stack\nAugust 1996 release";

// The text form's save-file dialog.
inline constexpr const char *kTextFormTitle = "Save Configuration in Text Form...";
inline constexpr const char *kTextFormFile = "config.txt";

}  // namespace kova::trevan::text
