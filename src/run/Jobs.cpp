#include "Jobs.h"

#include "Messages.h"

#include <QFileInfo>

namespace Tolvane {

namespace {

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

QString titleOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString elapsed(qint64 seconds)
{
    const qint64 minutes = seconds / 60;
    QString text = QStringLiteral("%1:%2").arg(minutes % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (minutes >= 60)
        text = QStringLiteral("%1:%2").arg(minutes / 60).arg(text.rightJustified(5, QLatin1Char('0')));
    return text;
}

} // namespace

std::optional<int> progressOf(QByteArrayView line)
{
    // "<name>: <digits>%", nothing else.
    const qsizetype colon = line.indexOf(": ");
    if (colon <= 0 || !line.endsWith('%'))
        return std::nullopt;
    const QByteArrayView digits = line.sliced(colon + 2, line.size() - colon - 3);
    if (digits.isEmpty() || digits.size() > 3)
        return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 100)
        return std::nullopt;
    for (char c : line.first(colon)) {
        if (c == ' ' || isLineEnd(c))
            return std::nullopt;
    }
    return value;
}

void OutputTail::append(QByteArrayView bytes)
{
    // Only the end matters: of a flood, keep what the capacity holds.
    if (bytes.size() > Capacity)
        bytes = bytes.last(Capacity);
    const qsizetype from = m_bytes.size();
    m_bytes.append(bytes);
    scanFinishedLines(from);
    if (m_bytes.size() > Capacity)
        m_bytes.remove(0, m_bytes.size() - Capacity);
}

void OutputTail::scanFinishedLines(qsizetype from)
{
    qsizetype start = from;
    while (start > 0 && !isLineEnd(m_bytes[start - 1]))
        --start;
    for (qsizetype i = from; i < m_bytes.size(); ++i) {
        if (!isLineEnd(m_bytes[i]))
            continue;
        if (const std::optional<int> percent = progressOf(QByteArrayView(m_bytes).sliced(start, i - start)))
            m_progress = percent;
        start = i + 1;
    }
}

QString OutputTail::lastLine() const
{
    qsizetype end = m_bytes.size();
    while (end > 0) {
        while (end > 0 && isLineEnd(m_bytes[end - 1]))
            --end;
        qsizetype start = end;
        while (start > 0 && !isLineEnd(m_bytes[start - 1]))
            --start;
        const QString line = QString::fromLocal8Bit(QByteArrayView(m_bytes).sliced(start, end - start)).trimmed();
        if (!line.isEmpty())
            return line;
        end = start;
    }
    return {};
}

QString runningText(const QList<const Job*>& running, const QDateTime& now)
{
    if (running.isEmpty())
        return {};
    const Job& newest = *running.last();
    const bool encoder = newest.request.kind == CoderKind::Encoder;
    const QString name = titleOf(newest.request.inputPath);
    QString text;
    if (const std::optional<int> percent = newest.output.progress())
        text = (encoder ? Messages::EncodingProgress : Messages::DecodingProgress)
                   .text()
                   .arg(name, QString::number(*percent));
    else
        text = (encoder ? Messages::EncodingFor : Messages::DecodingFor)
                   .text()
                   .arg(name, elapsed(newest.started.secsTo(now)));
    if (running.size() > 1)
        text = Messages::JobsRunning.text().arg(text, QString::number(running.size()));
    return text;
}

QString outcomeText(const Job& job)
{
    const bool encoder = job.request.kind == CoderKind::Encoder;
    const QString output = titleOf(job.request.outputPath);
    if (!job.statusKnown && job.request.stdoutToOutput)
        return (encoder ? Messages::EncoderEndUnknownNotPlaced : Messages::DecoderEndUnknownNotPlaced)
            .text()
            .arg(output);
    if (!job.statusKnown)
        return (encoder ? Messages::EncoderEndUnknown : Messages::DecoderEndUnknown).text();
    if (!job.exited)
        return (encoder ? Messages::EncoderKilled : Messages::DecoderKilled).text().arg(job.exitStatus);
    if (job.exitStatus != 0) {
        const QString reason = job.output.lastLine();
        if (reason.isEmpty())
            return (encoder ? Messages::EncoderStopped : Messages::DecoderStopped).text().arg(job.exitStatus);
        return (encoder ? Messages::EncoderStoppedBecause : Messages::DecoderStoppedBecause)
            .text()
            .arg(reason, QString::number(job.exitStatus));
    }
    if (!job.stagingError.isEmpty())
        return Messages::OutputNotPlaced.text().arg(output, job.stagingError);
    return Messages::OutputReady.text().arg(output);
}

} // namespace Tolvane
