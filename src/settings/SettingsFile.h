#pragma once

#include "Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Tolvane {

// The six settings texts, in the order the file holds them.
struct SettingsRecord
{
    QString EncoderPath;
    QString EncoderFileName;
    QString DecoderPath;
    QString DecoderFileName;
    QString UserName;
    QString UserEmail;

    bool operator==(const SettingsRecord&) const = default;
};

// Always relative to the current directory: where the program is started decides which settings it uses.
inline constexpr char SettingsFileName[] = "tolvane.ini";

// The one record the whole program reads from; replaced by each readSettings().
SettingsRecord& programSettings();

// True when a regular file (or a link to one) named tolvane.ini is in the current directory.
bool settingsFileExists();

// Replaces `record` with the file's six fields. False, leaving `record` alone, when the file cannot be read.
bool readSettings(SettingsRecord& record);

// Replaces the file as a whole, or leaves the earlier one untouched and says why.
Result writeSettings(const SettingsRecord& record);

// The file's bytes for a record: one line of six quoted fields ended by CR LF.
QByteArray formatSettingsLine(const SettingsRecord& record);

// Reads six fields from any bytes at all; what is missing reads as empty.
SettingsRecord parseSettingsText(QByteArrayView text);

} // namespace Tolvane
