#include "SettingsFile.h"

#include "SettingsGuard.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <array>

namespace Tolvane {

namespace {

constexpr int FieldCount = 6;

std::array<QString*, FieldCount> fieldsOf(SettingsRecord& r)
{
    return {&r.EncoderPath, &r.EncoderFileName, &r.DecoderPath, &r.DecoderFileName, &r.UserName, &r.UserEmail};
}

std::array<const QString*, FieldCount> fieldsOf(const SettingsRecord& r)
{
    return {&r.EncoderPath, &r.EncoderFileName, &r.DecoderPath, &r.DecoderFileName, &r.UserName, &r.UserEmail};
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// A cursor over the file's bytes that reads one field at a time. Commas and line ends both end a field,
// so hand-edited files that spread the fields over several lines read the same.
class FieldReader
{
public:
    explicit FieldReader(QByteArrayView text)
        : m_text(text)
    {
    }

    bool atEnd() const { return m_pos >= m_text.size(); }

    QByteArray next()
    {
        skipBlanks();
        QByteArray value = peek() == '"' ? quoted() : unquoted();
        skipToSeparator();
        return value;
    }

private:
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    void skipBlanks()
    {
        while (!atEnd() && isBlank(peek()))
            ++m_pos;
    }

    // Runs to the closing quote; a doubled quote inside stands for one quote.
    QByteArray quoted()
    {
        ++m_pos;
        QByteArray value;
        while (!atEnd()) {
            const qsizetype close = m_text.indexOf('"', m_pos);
            if (close < 0) {
                value.append(m_text.sliced(m_pos));
                m_pos = m_text.size();
                break;
            }
            value.append(m_text.sliced(m_pos, close - m_pos));
            m_pos = close + 1;
            if (peek() != '"')
                break;
            value += '"';
            ++m_pos;
        }
        return value;
    }

    QByteArray unquoted()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && peek() != ',' && !isLineEnd(peek()))
            ++m_pos;
        return m_text.sliced(start, m_pos - start).toByteArray().trimmed();
    }

    // Drops whatever stray text follows a field, then the comma or the line end (blank lines count once).
    void skipToSeparator()
    {
        while (!atEnd() && peek() != ',' && !isLineEnd(peek()))
            ++m_pos;
        if (peek() == ',') {
            ++m_pos;
            return;
        }
        while (!atEnd() && (isLineEnd(peek()) || isBlank(peek())))
            ++m_pos;
    }

    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

SettingsRead verdictRead(FileVerdict verdict)
{
    switch (verdict) {
    case FileVerdict::Passed:
        break;
    case FileVerdict::Unreadable:
        return SettingsRead::Unreadable;
    case FileVerdict::OtherUsersFile:
        return SettingsRead::OtherUsersFile;
    case FileVerdict::WritableByAll:
        return SettingsRead::WritableByAll;
    }
    return SettingsRead::Complete;
}

} // namespace

SettingsRecord& programSettings()
{
    static SettingsRecord record;
    return record;
}

bool settingsFileExists()
{
    // isFile() follows links, so a dangling link, a directory or a FIFO counts as absent.
    return QFileInfo(QString::fromLatin1(SettingsFileName)).isFile();
}

SettingsRead readSettings(SettingsRecord& record)
{
    return readSettingsFile(SettingsFileName, record);
}

Result writeSettings(const SettingsRecord& record)
{
    return replaceOwnFile(SettingsFileName, formatSettingsLine(record));
}

QByteArray formatSettingsLine(const SettingsRecord& record)
{
    QByteArray line;
    for (const QString* field : fieldsOf(record)) {
        if (!line.isEmpty())
            line += ',';
        QByteArray text = field->toLocal8Bit();
        text.replace('"', "\"\"");
        line += '"' + text + '"';
    }
    return line + "\r\n";
}

SettingsRecord parseSettingsText(QByteArrayView text, int* fieldCount)
{
    SettingsRecord record;
    FieldReader reader(text);
    int count = 0;
    for (QString* field : fieldsOf(record)) {
        if (reader.atEnd())
            break;
        // Each field is decoded on its own, so keep a leading U+FEFF: stripping it as a byte-order
        // mark would change the text between a write and the next read.
        QStringDecoder decode(QStringDecoder::System, QStringConverter::Flag::ConvertInitialBom);
        *field = decode(reader.next());
        ++count;
    }
    if (fieldCount)
        *fieldCount = count;
    return record;
}

SettingsRead readSettingsFile(const char* path, SettingsRecord& record)
{
    const GuardedBytes file = readOwnFile(path, SettingsSizeLimit);
    if (file.verdict != FileVerdict::Passed)
        return verdictRead(file.verdict);
    return parseSettingsBytes(file.bytes, record);
}

SettingsRead parseSettingsBytes(QByteArrayView bytes, SettingsRecord& record)
{
    // A NUL cuts a path short where the system reads it, so the program would start another one.
    if (bytes.size() > SettingsSizeLimit || bytes.contains('\0'))
        return SettingsRead::Unreadable;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    int fields = 0;
    record = parseSettingsText(bytes, &fields);
    if (fields < FieldCount || (record.EncoderPath.isEmpty() && record.DecoderPath.isEmpty()))
        return SettingsRead::Incomplete;
    return SettingsRead::Complete;
}

} // namespace Tolvane
