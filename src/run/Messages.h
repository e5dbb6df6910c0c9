#pragma once

#include <QCoreApplication>
#include <QString>

// Every sentence the user can read in a message box, in one place, ready for translation.
namespace Tolvane::Messages {

// One fixed sentence: its source text, translated when it is shown.
struct Sentence
{
    const char* source;
    QString text() const { return QCoreApplication::translate("Tolvane", source); }
};

inline constexpr Sentence EncoderStartFailed{QT_TRANSLATE_NOOP("Tolvane", "The encoder could not be started.")};
inline constexpr Sentence DecoderStartFailed{QT_TRANSLATE_NOOP("Tolvane", "The decoder could not be started.")};
inline constexpr Sentence BatchWriteFailed{QT_TRANSLATE_NOOP("Tolvane", "The batch file could not be written.")};
inline constexpr Sentence BatchNameUnfit{
    QT_TRANSLATE_NOOP("Tolvane", "This file name cannot be written into a batch file.")};
inline constexpr Sentence SettingsReadFailed{QT_TRANSLATE_NOOP("Tolvane", "The settings could not be read.")};
inline constexpr Sentence SettingsIncomplete{
    QT_TRANSLATE_NOOP("Tolvane", "The settings are incomplete. Delete tolvane.ini to run the setup again.")};
inline constexpr Sentence SettingsOtherUsersFile{
    QT_TRANSLATE_NOOP("Tolvane", "The settings were not used, because tolvane.ini belongs to another user.")};
inline constexpr Sentence SettingsWritableByAll{
    QT_TRANSLATE_NOOP("Tolvane", "The settings were not used, because every user may change tolvane.ini.")};
// For the menu launcher (tolvane --no-home), which has no other way to reach a menu user.
inline constexpr Sentence NoHomeFolder{QT_TRANSLATE_NOOP(
    "Tolvane", "Tolvane could not start, because it found no home folder where it can keep its settings.")};
inline constexpr Sentence SettingsWriteFailed{QT_TRANSLATE_NOOP("Tolvane", "The settings could not be saved.")};

// The setup window's checks, one per empty field.
inline constexpr Sentence EncoderPathMissing{QT_TRANSLATE_NOOP("Tolvane", "You must select a path to l3enc.exe!")};
inline constexpr Sentence DecoderPathMissing{QT_TRANSLATE_NOOP("Tolvane", "You must select a path to l3dec.exe!")};
inline constexpr Sentence NameMissing{QT_TRANSLATE_NOOP("Tolvane", "You must enter your name!")};
inline constexpr Sentence EmailMissing{QT_TRANSLATE_NOOP("Tolvane", "You must enter an email address!")};

inline constexpr Sentence InputOpenFailed{QT_TRANSLATE_NOOP("Tolvane", "The input file could not be opened.")};
inline constexpr Sentence OutputCreateFailed{QT_TRANSLATE_NOOP("Tolvane", "The output file could not be created.")};

// The status bar: what runs, and how each run ended. %1 and on are filled in.
inline constexpr Sentence EncodingProgress{QT_TRANSLATE_NOOP("Tolvane", "Encoding %1: %2 %")};
inline constexpr Sentence DecodingProgress{QT_TRANSLATE_NOOP("Tolvane", "Decoding %1: %2 %")};
inline constexpr Sentence EncodingFor{QT_TRANSLATE_NOOP("Tolvane", "Encoding %1: running for %2")};
inline constexpr Sentence DecodingFor{QT_TRANSLATE_NOOP("Tolvane", "Decoding %1: running for %2")};
inline constexpr Sentence JobsRunning{QT_TRANSLATE_NOOP("Tolvane", "%1 (%2 jobs running)")};
inline constexpr Sentence OutputReady{QT_TRANSLATE_NOOP("Tolvane", "%1 is ready.")};
inline constexpr Sentence EncoderStoppedBecause{QT_TRANSLATE_NOOP("Tolvane", "The encoder stopped: %1 (exit %2)")};
inline constexpr Sentence DecoderStoppedBecause{QT_TRANSLATE_NOOP("Tolvane", "The decoder stopped: %1 (exit %2)")};
inline constexpr Sentence EncoderStopped{QT_TRANSLATE_NOOP("Tolvane", "The encoder stopped (exit %1).")};
inline constexpr Sentence DecoderStopped{QT_TRANSLATE_NOOP("Tolvane", "The decoder stopped (exit %1).")};
inline constexpr Sentence EncoderKilled{QT_TRANSLATE_NOOP("Tolvane", "The encoder was stopped by signal %1.")};
inline constexpr Sentence DecoderKilled{QT_TRANSLATE_NOOP("Tolvane", "The decoder was stopped by signal %1.")};
inline constexpr Sentence OutputNotPlaced{
    QT_TRANSLATE_NOOP("Tolvane", "%1 was made, but could not be put in place: %2")};
// The title of a desktop notification.
inline constexpr Sentence EncoderFinished{QT_TRANSLATE_NOOP("Tolvane", "Encoder finished")};
inline constexpr Sentence DecoderFinished{QT_TRANSLATE_NOOP("Tolvane", "Decoder finished")};
inline constexpr Sentence EncoderFailed{QT_TRANSLATE_NOOP("Tolvane", "Encoder failed")};
inline constexpr Sentence DecoderFailed{QT_TRANSLATE_NOOP("Tolvane", "Decoder failed")};
// A desktop notification's button, where the desktop offers buttons.
inline constexpr Sentence ShowInFolder{QT_TRANSLATE_NOOP("Tolvane", "Show in folder")};

} // namespace Tolvane::Messages
