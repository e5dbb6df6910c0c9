#pragma once

#include <QByteArray>
#include <QString>

// A file's whole content, or nothing when it cannot be read.
QByteArray readBytes(const QString& path);
// Writes a fixture, or ends the test run: a test built on a fixture that is not there proves nothing.
void writeBytes(const QString& path, const QByteArray& bytes);
