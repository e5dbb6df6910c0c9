/*
 * Turns one panel's ticks and values into the words of a coder command. The option tables drive
 * this: a row's index also finds its tick and value in OptionStates, so those lists must keep
 * table order. composeCommand leaves shared state alone, while composeCommandLine also stores the
 * unquoted line in one of two program-wide strings. The other functions look up rows, report on
 * ticked ones or keep the header boxes exclusive.
 */
#include "CoderOptions.h"

namespace Tolvane {

QString EncoderCommandLine;
QString DecoderCommandLine;

namespace {

// Collects words from whole paths and from switch texts that split at blanks, counting the blanks between.
class WordCollector
{
public:
    // A word that stays whole whatever it holds, after exactly one blank (none for the first).
    void whole(const QString& text)
    {
        // Clearing the glue makes later split text start a word of its own instead of extending a
        // path.
        m_command.words.append({m_command.words.isEmpty() ? 0 : 1, text});
        m_glue = false;
    }

    // Text that splits at blanks; a piece that follows the last one without a blank extends its word.
    void split(QStringView text)
    {
        // With " -br " and then "112000", "-br" becomes a word with one blank before it, and its
        // closing blank is counted for "112000", the next word. An empty value leaves that blank
        // pending, so a following " -sr " starts after two.
        for (QChar c : text) {
            if (c == u' ') {
                ++m_blanks;
                m_glue = false;
            } else if (m_glue && m_blanks == 0) {
                m_command.words.last().text += c;
            } else {
                m_command.words.append({m_blanks, QString(c)});
                m_blanks = 0;
                m_glue = true;
            }
        }
    }

    Command finish()
    {
        m_command.trailingBlanks = m_blanks;
        return std::move(m_command);
    }

private:
    Command m_command;
    int m_blanks = 0;
    bool m_glue = false; // the last word came from split text, so text right after it joins it
};

} // namespace

std::span<const OptionRow> optionRows(CoderKind kind)
{
    if (kind == CoderKind::Encoder)
        return EncoderOptionRows;
    return DecoderOptionRows;
}

qsizetype optionRow(CoderKind kind, QStringView box)
{
    const std::span<const OptionRow> rows = optionRows(kind);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].box == box)
            return qsizetype(i);
    }
    return -1;
}

OptionStates designOptions(CoderKind kind)
{
    OptionStates states;
    for (const OptionRow& row : optionRows(kind)) {
        states.ticks.append(row.ticked ? Qt::Checked : Qt::Unchecked);
        states.values.append(row.valueText.toString());
    }
    return states;
}

bool usesStream(CoderKind kind, const OptionStates& options, StandardStream stream)
{
    const std::span<const OptionRow> rows = optionRows(kind);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows past the end of a short tick list read as unticked, because ticked() falls back to
        // a default value.
        if (rows[i].stream == stream && options.ticked(qsizetype(i)))
            return true;
    }
    return false;
}

// Should several header boxes be ticked, the first in table order decides.
QStringView tickedHeaderExtension(const OptionStates& decoderOptions)
{
    for (std::size_t i = 0; i < DecoderOptionRows.size(); ++i) {
        if (!DecoderOptionRows[i].headerExtension.isEmpty() && decoderOptions.ticked(qsizetype(i)))
            return DecoderOptionRows[i].headerExtension;
    }
    return {};
}

Command composeCommand(CoderKind kind, const QString& toolPath, const QString& inputPath, const QString& outputPath,
                       const OptionStates& options)
{
    WordCollector words;
    // The tool goes first because Command::program() takes the first word and arguments() the
    // rest.
    words.whole(toolPath);
    words.whole(inputPath);
    words.whole(outputPath);
    const std::span<const OptionRow> rows = optionRows(kind);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!options.ticked(qsizetype(i)))
            continue;
        words.split(rows[i].switchText);
        if (!rows[i].valueField.isEmpty())
            words.split(options.values.value(qsizetype(i)));
    }
    return words.finish();
}

QString& commandLineOf(CoderKind kind)
{
    return kind == CoderKind::Encoder ? EncoderCommandLine : DecoderCommandLine;
}

QString composeCommandLine(CoderKind kind, const QString& toolPath, const QString& inputPath, const QString& outputPath,
                           const OptionStates& options)
{
    return commandLineOf(kind) = composeCommand(kind, toolPath, inputPath, outputPath, options).line();
}

void onOutputHeaderClicked(OptionStates& options, qsizetype clickedRow)
{
    const std::span<const OptionRow> rows = DecoderOptionRows;
    if (clickedRow < 0 || std::size_t(clickedRow) >= rows.size() || rows[clickedRow].headerExtension.isEmpty()
        || !options.ticked(clickedRow))
        return;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // Unlike ticked(), this indexing needs ticks to have an entry for each header row.
        if (qsizetype(row) != clickedRow && !rows[row].headerExtension.isEmpty())
            options.ticks[qsizetype(row)] = Qt::Unchecked;
    }
}

} // namespace Tolvane
