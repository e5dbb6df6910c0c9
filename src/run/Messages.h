#pragma once

#include <QCoreApplication>
#include <QString>

// Every sentence the user can read in a message box, in one place, ready for translation.
namespace Tolvane::Messages {

inline QString text(const char* sentence)
{
    return QCoreApplication::translate("Tolvane", sentence);
}

inline QString encoderStartFailed()
{
    return text(QT_TRANSLATE_NOOP("Tolvane", "The encoder could not be started."));
}
inline QString decoderStartFailed()
{
    return text(QT_TRANSLATE_NOOP("Tolvane", "The decoder could not be started."));
}
inline QString batchWriteFailed()
{
    return text(QT_TRANSLATE_NOOP("Tolvane", "The batch file could not be written."));
}
inline QString settingsReadFailed()
{
    return text(QT_TRANSLATE_NOOP("Tolvane", "The settings could not be read."));
}
inline QString settingsWriteFailed()
{
    return text(QT_TRANSLATE_NOOP("Tolvane", "The settings could not be saved."));
}

// The setup window's checks, one per empty field.
inline QString encoderPathMissing()
{
    return text(QT_TRANSLATE_NOOP("Tolvane", "You must select a path to l3enc.exe!"));
}
inline QString decoderPathMissing()
{
    return text(QT_TRANSLATE_NOOP("Tolvane", "You must select a path to l3dec.exe!"));
}
inline QString nameMissing()
{
    return text(QT_TRANSLATE_NOOP("Tolvane", "You must enter your name!"));
}
inline QString emailMissing()
{
    return text(QT_TRANSLATE_NOOP("Tolvane", "You must enter an email address!"));
}

} // namespace Tolvane::Messages
