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

// What reading the settings file found. Each case but Complete has its own message.
enum class SettingsRead {
    Complete,
    Incomplete,     // read, but fewer than six fields or neither tool path
    Unreadable,     // not read: not a regular file, cannot be opened, too large, or holds a NUL
    OtherUsersFile, // not used: another user owns the file or a link to it, or its ACL lets another user write
    WritableByAll,  // not used: every user may change it
};

// Replaces `record` with the file's six fields; a file that is not read or not used leaves `record` alone.
SettingsRead readSettings(SettingsRecord& record);

// Replaces the file as a whole, or leaves the earlier one untouched and says why. A link is written
// through only to a file readSettings() would use; any other link is replaced, never followed.
Result writeSettings(const SettingsRecord& record);

// The file's bytes for a record: one line of six quoted fields ended by CR LF.
QByteArray formatSettingsLine(const SettingsRecord& record);

// Reads six fields from any bytes at all; what is missing reads as empty. `fieldCount`, when given,
// receives how many of the six the text held.
SettingsRecord parseSettingsText(QByteArrayView text, int* fieldCount = nullptr);

// Larger files are refused unread: a settings line is a few hundred bytes, and a huge file would
// otherwise cost seconds and gigabytes before the first window.
inline constexpr qsizetype SettingsSizeLimit = 64 * 1024;

// Reads the file at `path` with one bounded read, refusing it when it is another user's, when every
// user may write it, or when it is not a regular file. Replaces `record` unless the result is a refusal
// or Unreadable.
SettingsRead readSettingsFile(const char* path, SettingsRecord& record);

// Checks and parses a file's bytes: too large or holding a NUL is Unreadable; a leading UTF-8
// byte-order mark is skipped.
SettingsRead parseSettingsBytes(QByteArrayView bytes, SettingsRecord& record);

} // namespace Tolvane
