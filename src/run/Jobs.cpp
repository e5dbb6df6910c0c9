/*
 * Turns the bytes a coder prints into a percentage and readable lines, and a job's state into the
 * sentence shown for it. OutputTail::append takes each chunk, looks for progress in the lines it
 * finishes, and only then cuts the buffer to its capacity, so the percentage outlives the line it
 * came from. runningText prefers that percentage to the elapsed time; outcomeText quotes the last
 * line when the exit status is not zero. File names, folders and the quoted line go through
 * isolated, and so through withoutControls, before they enter a sentence.
 */
#include "Jobs.h"

#include "Messages.h"

#include <QDir>
#include <QFileInfo>

namespace Tolvane {

namespace {

// A bare CR ends a line too, so a progress line redrawn in place counts each time. CR LF gives an
// empty line in between, which the callers pass over.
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
    // 3725 seconds give 62 minutes and "2:05" so far; padding that to five places makes "1:02:05".
    // Below an hour the minutes stay unpadded, as in "1:05".
    if (minutes >= 60)
        text = QStringLiteral("%1:%2").arg(minutes / 60).arg(text.rightJustified(5, QLatin1Char('0')));
    return text;
}

// Where the escape sequence that starts at `at` (ESC, or the 8-bit CSI) ends: the index of its last unit.
qsizetype escapeEnd(QStringView text, qsizetype at)
{
    const auto in = [&](qsizetype i, char16_t low, char16_t high) {
        return i < text.size() && text[i].unicode() >= low && text[i].unicode() <= high;
    };
    qsizetype i = at + 1;
    bool csi = text[at].unicode() == 0x9b;
    if (!csi && i < text.size() && text[i] == u'[') {
        csi = true;
        ++i;
    }
    if (csi) {
        // Parameters, intermediates, one final byte.
        while (in(i, 0x30, 0x3f))
            ++i;
        while (in(i, 0x20, 0x2f))
            ++i;
        // For ESC [ 3 1 m this is the index of the m. Where no final byte follows, the sequence
        // ends before the unit that does not fit, which the caller then reads as ordinary text.
        return in(i, 0x40, 0x7e) ? i : i - 1;
    }
    if (i >= text.size())
        return at;
    const QChar kind = text[i];
    if (kind == u']' || kind == u'P' || kind == u'_' || kind == u'^' || kind == u'X') {
        // A string up to BEL or ESC \.
        for (++i; i < text.size(); ++i) {
            if (text[i].unicode() == 0x07)
                return i;
            if (text[i].unicode() == 0x1b && i + 1 < text.size() && text[i + 1] == u'\\')
                return i + 1;
        }
        // An unterminated string takes the rest of the text with it.
        return text.size() - 1;
    }
    while (in(i, 0x20, 0x2f))
        ++i;
    // With no valid final byte only the ESC itself is dropped, and what follows is read again as
    // text.
    return in(i, 0x30, 0x7e) ? i : at;
}

} // namespace

QString withoutControls(QStringView text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // 0x9b must be caught here: the C1 test below would drop it alone and leave its parameters
        // as text. The index lands on the sequence's last unit, and the loop steps past it.
        if (c == 0x1b || c == 0x9b)
            i = escapeEnd(text, i);
        else if (c == u'\t' || c == 0x2028 || c == 0x2029) // the line and paragraph separators break a line too
            clean += u' ';
        else if (c >= 0x20 && c != 0x7f && (c < 0x80 || c >= 0xa0))
            clean += text[i];
    }
    return clean;
}

QString isolated(QStringView text)
{
    constexpr char16_t Lri = 0x2066, Fsi = 0x2068, Pdi = 0x2069;
    // A PDI of its own would close our isolate early, and an open one would swallow the rest of the sentence.
    QString out(1, QChar(Fsi));
    int open = 0;
    for (const QChar c : withoutControls(text)) {
        if (c.unicode() >= Lri && c.unicode() <= Fsi)
            ++open;
        else if (c.unicode() == Pdi) {
            if (open == 0)
                continue;
            --open;
        }
        out += c;
    }
    // One PDI for each isolate the text left open, and one for the FSI put in front: a text with a
    // single unclosed LRI gets two.
    out += QString(open + 1, QChar(Pdi));
    return out;
}

QStringList OutputTail::messageLines() const
{
    QStringList lines;
    qsizetype start = 0;
    // Running to size() inclusive treats the end of the buffer as a line end, so an unfinished
    // last line is listed too.
    for (qsizetype i = 0; i <= m_bytes.size(); ++i) {
        if (i < m_bytes.size() && !isLineEnd(m_bytes[i]))
            continue;
        const QByteArrayView line = QByteArrayView(m_bytes).sliced(start, i - start);
        start = i + 1;
        if (progressOf(line))
            continue;
        // Controls go before the emptiness test, so a line of nothing but escape sequences is left
        // out.
        const QString text = withoutControls(QString::fromLocal8Bit(line)).trimmed();
        if (!text.isEmpty())
            lines.append(text);
    }
    return lines;
}

std::optional<int> progressOf(QByteArrayView line)
{
    // "<name>: <digits>%", nothing else.
    const qsizetype colon = line.indexOf(": ");
    if (colon <= 0 || !line.endsWith('%'))
        return std::nullopt;
    // In "l3enc: 42%" the colon is at 5 and the size is 10, which leaves 2 digits from index 7.
    // The length cannot be negative, because the final % stands after the colon and its blank.
    const QByteArrayView digits = line.sliced(colon + 2, line.size() - colon - 3);
    // Three digits at most also keep the sum below from overflowing.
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
    // Must come before the cut below: `from` is an index into the uncut buffer, and the cut could
    // remove a progress line not yet read.
    scanFinishedLines(from);
    if (m_bytes.size() > Capacity)
        m_bytes.remove(0, m_bytes.size() - Capacity);
}

void OutputTail::scanFinishedLines(qsizetype from)
{
    qsizetype start = from;
    // Goes back to the start of a line begun in an earlier chunk: after "l3enc: 4", the chunk "2%"
    // with a CR is read as 42.
    while (start > 0 && !isLineEnd(m_bytes[start - 1]))
        --start;
    for (qsizetype i = from; i < m_bytes.size(); ++i) {
        if (!isLineEnd(m_bytes[i]))
            continue;
        // Other lines leave the last percentage standing.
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
        // The line was blank, so the search goes on before it. Unlike messageLines, this can
        // return a progress line.
        end = start;
    }
    return {};
}

QString runningText(const Job& job, qsizetype count, const QDateTime& now, const std::optional<QString>& name)
{
    const bool encoder = job.request.kind == CoderKind::Encoder;
    const QString shown = isolated(name ? *name : inputTitle(job));
    QString text;
    if (job.stopRequested)
        text = Messages::Stopping.text().arg(shown);
    else if (const std::optional<int> percent = job.output.progress())
        text = (encoder ? Messages::EncodingProgress : Messages::DecodingProgress)
                   .text()
                   .arg(shown, QString::number(*percent));
    else
        text = (encoder ? Messages::EncodingFor : Messages::DecodingFor)
                   .text()
                   .arg(shown, elapsed(job.started.secsTo(now)));
    // Both values go in with one arg() call, so a "%2" inside a file name is not taken for a
    // placeholder.
    if (count > 1)
        text = Messages::JobsRunning.text().arg(text, QString::number(count));
    return text;
}

QString inputTitle(const Job& job)
{
    return withoutControls(titleOf(job.request.inputPath));
}

// Meant for a job that has ended: one still running has `exited` false and would read as killed by
// signal 0. The order of the tests matters, as each relies on those before it.
QString outcomeText(const Job& job, StopLeft left)
{
    using namespace Messages;
    const bool encoder = job.request.kind == CoderKind::Encoder;
    const QString output = isolated(titleOf(job.request.outputPath));
    // The folder is told only when the user would not look for the output beside the input.
    const QString outputFolder = QDir::cleanPath(QFileInfo(job.request.outputPath).absolutePath());
    const QString& input = job.request.inputPath;
    const QString inputFolder = input.isEmpty() ? QDir::currentPath() : QFileInfo(input).absolutePath();
    const bool elsewhere = outputFolder != QDir::cleanPath(inputFolder);
    const QString folder = isolated(QDir::toNativeSeparators(outputFolder));
    // A job that finished well despite the stop request is reported as ready.
    if (job.stopRequested && !job.succeeded()) {
        if (left == StopLeft::Unknown)
            return elsewhere ? StoppedMaybePartIn.text().arg(output, folder) : StoppedMaybePart.text().arg(output);
        return elsewhere ? StoppedNotMadeIn.text().arg(output, folder) : StoppedNotMade.text().arg(output);
    }
    if (!job.statusKnown && job.request.stdoutToOutput)
        return (encoder ? EncoderEndUnknownNotPlaced : DecoderEndUnknownNotPlaced).text().arg(output);
    // Tested before `exited`, which says nothing when the status was lost.
    if (!job.statusKnown)
        return (encoder ? EncoderEndUnknown : DecoderEndUnknown).text();
    if (!job.exited)
        return (encoder ? EncoderKilled : DecoderKilled).text().arg(job.exitStatus);
    if (job.exitStatus != 0) {
        const QString reason = job.output.lastLine();
        if (reason.isEmpty())
            return (encoder ? EncoderStopped : DecoderStopped).text().arg(job.exitStatus);
        return (encoder ? EncoderStoppedBecause : DecoderStoppedBecause)
            .text()
            .arg(isolated(reason), QString::number(job.exitStatus));
    }
    // Reached only after exit status 0, so a coder's own failure is told first.
    if (!job.stagingError.isEmpty())
        return elsewhere ? OutputNotPlacedIn.text().arg(output, folder, job.stagingError)
                         : OutputNotPlaced.text().arg(output, job.stagingError);
    return elsewhere ? OutputReadyIn.text().arg(output, folder) : OutputReady.text().arg(output);
}

} // namespace Tolvane
