#pragma once

#include "SettingsFile.h"

#include <QByteArrayView>
#include <QString>

namespace Tolvane {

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

// Where a save of tolvane.ini goes: through a link to an existing regular file, else to the name itself,
// after removing any other link, so a save never creates the target of a link. Empty when a link that
// must go cannot be removed.
QString settingsSavePath();

} // namespace Tolvane
