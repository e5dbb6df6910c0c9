#pragma once

#include "Command.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <Qt>

#include <array>
#include <span>

namespace Tolvane {

enum class CoderKind { Encoder, Decoder };

// A switch that has the tool use one of its standard streams instead of a file.
enum class StandardStream { None, Input, Output };

// One option of a coder: the check box that shows it, and the switch text it adds to the command line.
struct OptionRow
{
    QStringView box;        // object name of the check box
    QStringView caption;    // also the switch's meaning, as far as the program knows it
    bool ticked;            // design-time tick
    QStringView switchText; // appended when ticked, blanks included
    QStringView valueField; // object name of the value field; empty when the switch takes no value
    QStringView valueText;  // design-time text of the value field
    // Rows with an extension choose the output file's header kind, and at most one of them is ticked.
    // The extension is what a file of that kind is called.
    QStringView headerExtension = {};
    StandardStream stream = StandardStream::None;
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
    {u"Check12", u"-snd use SND-Header", false, u" -snd", {}, {}, u".snd"},
    {u"Check13", u"-wav use WAV-Header", false, u" -wav", {}, {}, u".wav"},
    {u"Check14", u"-aif use AIFF-Header", false, u" -aif", {}, {}, u".aif"},
    {u"Check15", u"-aic use AIFC-Header", false, u" -aic", {}, {}, u".aic"},
    {u"Check16", u"-h24 write hex 24bit output", false, u" -h24", {}, {}, u".h24"},
    {u"Check17", u"-ign ignore error messages", false, u" -ign", {}, {}},
    {u"Check18", u"-sti read input from stdin", false, u" -sti", {}, {}, {}, StandardStream::Input},
    {u"Check19", u"-sto write output to stdout", false, u" -sto", {}, {}, {}, StandardStream::Output},
}};

std::span<const OptionRow> optionRows(CoderKind kind);
// The row whose check box has this name, or -1.
qsizetype optionRow(CoderKind kind, QStringView box);

// The state of one panel's boxes and value fields, row by row. Only Qt::Checked counts as ticked.
struct OptionStates
{
    QList<Qt::CheckState> ticks;
    QStringList values; // read only for rows that have a value field

    bool ticked(qsizetype row) const { return ticks.value(row) == Qt::Checked; }
};

using EncoderOptions = OptionStates;
using DecoderOptions = OptionStates;

OptionStates designOptions(CoderKind kind);

// True when a ticked row has the tool use this standard stream.
bool usesStream(CoderKind kind, const OptionStates& options, StandardStream stream);
// The extension of the ticked output header box; empty when none is ticked.
QStringView tickedHeaderExtension(const OptionStates& decoderOptions);

// The words a run with these files and options starts. A file path is always one word, blanks and all;
// a value splits at blanks the way a command line would split it.
Command composeCommand(CoderKind kind, const QString& toolPath, const QString& inputPath, const QString& outputPath,
                       const OptionStates& options);

// The last line composed for each tool, by a run or a batch export.
extern QString EncoderCommandLine;
extern QString DecoderCommandLine;
QString& commandLineOf(CoderKind kind);

// Composes the displayed line, stores it in the kind's command-line text and returns it.
QString composeCommandLine(CoderKind kind, const QString& toolPath, const QString& inputPath, const QString& outputPath,
                           const OptionStates& options);

// Click rule of the header boxes: ticking one unticks the others, unticking changes nothing.
void onOutputHeaderClicked(OptionStates& options, qsizetype clickedRow);

} // namespace Tolvane
