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
inline constexpr Sentence SettingsWriteFailed{QT_TRANSLATE_NOOP("Tolvane", "The settings could not be saved.")};

// The setup window's checks, one per empty field.
inline constexpr Sentence EncoderPathMissing{QT_TRANSLATE_NOOP("Tolvane", "You must select a path to l3enc.exe!")};
inline constexpr Sentence DecoderPathMissing{QT_TRANSLATE_NOOP("Tolvane", "You must select a path to l3dec.exe!")};
inline constexpr Sentence NameMissing{QT_TRANSLATE_NOOP("Tolvane", "You must enter your name!")};
inline constexpr Sentence EmailMissing{QT_TRANSLATE_NOOP("Tolvane", "You must enter an email address!")};

} // namespace Tolvane::Messages
