#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <Qt>

#include <array>
#include <cstddef>
#include <span>

namespace Tolvane {

enum class CoderKind { Encoder, Decoder };

// One option of a coder: the check box that shows it, and the switch text it adds to the command line.
struct OptionRow
{
    QStringView box;        // object name of the check box
    QStringView caption;    // also the switch's meaning, as far as the program knows it
    bool ticked;            // design-time tick
    QStringView switchText; // appended when ticked, blanks included
    QStringView valueField; // object name of the value field; empty when the switch takes no value
    QStringView valueText;  // design-time text of the value field
};

// Composition order is table order. The blanks differ between the two tables on purpose: the tools
// were driven with exactly these texts.
inline constexpr std::array<OptionRow, 7> EncoderOptionRows{{
    {u"Check1", u"-br total bitrate  8000-256000", true, u" -br ", u"Text3", u"112000"},
    {u"Check2", u"-dm down-mix sterio to mono", false, u" -dm ", {}, {}},
    {u"Check3", u"-hq high quality reduced speed", false, u" -hq ", {}, {}},
    {u"Check4", u"-crc enable MPEG1/2 crc checking", false, u" -crc ", {}, {}},
    {u"Check5", u"-sr sample rate of wave input file", true, u" -sr ", u"Text4", u"44100"},
    {u"Check6", u"-tfs swap input time file", false, u" -tfs ", {}, {}},
    {u"Check7", u"-tfc specifies channels in time signal files", false, u" -tfc ", u"Text5", u"2"},
}};

inline constexpr std::array<OptionRow, 12> DecoderOptionRows{{
    {u"Check8", u"-fb begin decoding with frame", false, u" -fb ", u"Text10", {}},
    {u"Check9", u"-fn decode xxx frames", false, u" -fn ", u"Text11", {}},
    {u"Check10", u"-sa search again after loss of synchronization", false, u" -sa", {}, {}},
    {u"Check11", u"-ff search for free format bitstream", false, u" -ff", {}, {}},
    {u"Check12", u"-snd use SND-Header", false, u" -snd", {}, {}},
    {u"Check13", u"-wav use WAV-Header", false, u" -wav", {}, {}},
    {u"Check14", u"-aif use AIFF-Header", false, u" -aif", {}, {}},
    {u"Check15", u"-aic use AIFC-Header", false, u" -aic", {}, {}},
    {u"Check16", u"-h24 write hex 24bit output", false, u" -h24", {}, {}},
    {u"Check17", u"-ign ignore error messages", false, u" -ign", {}, {}},
    {u"Check18", u"-sti read input from stdin", false, u" -sti", {}, {}},
    {u"Check19", u"-sto write output to stdout", false, u" -sto", {}, {}},
}};

// Rows of the decoder table that choose the output file's header kind; at most one is ticked.
inline constexpr std::array<std::size_t, 5> OutputHeaderGroup{4, 5, 6, 7, 8};

// The state of one panel's boxes and value fields, row by row. Only Qt::Checked counts as ticked.
template <std::size_t N>
struct OptionStates
{
    std::array<Qt::CheckState, N> ticks{};
    std::array<QString, N> values; // read only for rows that have a value field

    bool ticked(std::size_t row) const { return ticks[row] == Qt::Checked; }
};

using EncoderOptions = OptionStates<EncoderOptionRows.size()>;
using DecoderOptions = OptionStates<DecoderOptionRows.size()>;

EncoderOptions designEncoderOptions();
DecoderOptions designDecoderOptions();

// The last line composed for each tool, by a run or a batch export.
extern QString EncoderCommandLine;
extern QString DecoderCommandLine;

QString encoderOptionSuffix(const EncoderOptions& options);
QString decoderOptionSuffix(const DecoderOptions& options);

// Plain concatenation: nothing is quoted, trimmed or checked. Also stores the line.
QString composeEncoderCommandLine(const QString& encoderPath, const QString& inputPath, const QString& outputPath,
                                  const EncoderOptions& options);
QString composeDecoderCommandLine(const QString& decoderPath, const QString& inputPath, const QString& outputPath,
                                  const DecoderOptions& options);

// The same line as a launcher needs it: the tool path whole, the two file paths whole, and the switch suffix
// split at blanks the way a command line splits it. No shell ever sees it.
struct CommandVector
{
    QString program;
    QStringList arguments;
};

CommandVector encoderCommandVector(const QString& encoderPath, const QString& inputPath, const QString& outputPath,
                                   const EncoderOptions& options);
CommandVector decoderCommandVector(const QString& decoderPath, const QString& inputPath, const QString& outputPath,
                                   const DecoderOptions& options);

// Click rule of the header boxes: ticking one unticks the others, unticking changes nothing.
void onOutputHeaderClicked(DecoderOptions& options, std::size_t clickedRow);

} // namespace Tolvane
