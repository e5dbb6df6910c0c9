#include "CoderOptions.h"

#include <algorithm>

namespace Tolvane {

QString EncoderCommandLine;
QString DecoderCommandLine;

namespace {

template <std::size_t N>
OptionStates<N> designStates(const std::array<OptionRow, N>& rows)
{
    OptionStates<N> states;
    for (std::size_t i = 0; i < N; ++i) {
        states.ticks[i] = rows[i].ticked ? Qt::Checked : Qt::Unchecked;
        states.values[i] = rows[i].valueText.toString();
    }
    return states;
}

template <std::size_t N>
QString suffix(const std::array<OptionRow, N>& rows, const OptionStates<N>& states)
{
    QString text;
    for (std::size_t i = 0; i < N; ++i) {
        if (!states.ticked(i))
            continue;
        text += rows[i].switchText;
        if (!rows[i].valueField.isEmpty())
            text += states.values[i];
    }
    return text;
}

QString leading(const QString& toolPath, const QString& inputPath, const QString& outputPath)
{
    return toolPath + QLatin1Char(' ') + inputPath + QLatin1Char(' ') + outputPath;
}

CommandVector vector(const QString& toolPath, const QString& inputPath, const QString& outputPath,
                     const QString& optionSuffix)
{
    QStringList arguments{inputPath, outputPath};
    for (const QString& word : optionSuffix.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        arguments += word;
    return {toolPath, arguments};
}

} // namespace

EncoderOptions designEncoderOptions()
{
    return designStates(EncoderOptionRows);
}

DecoderOptions designDecoderOptions()
{
    return designStates(DecoderOptionRows);
}

QString encoderOptionSuffix(const EncoderOptions& options)
{
    return suffix(EncoderOptionRows, options);
}

QString decoderOptionSuffix(const DecoderOptions& options)
{
    return suffix(DecoderOptionRows, options);
}

QString composeEncoderCommandLine(const QString& encoderPath, const QString& inputPath, const QString& outputPath,
                                  const EncoderOptions& options)
{
    EncoderCommandLine = leading(encoderPath, inputPath, outputPath) + encoderOptionSuffix(options);
    return EncoderCommandLine;
}

QString composeDecoderCommandLine(const QString& decoderPath, const QString& inputPath, const QString& outputPath,
                                  const DecoderOptions& options)
{
    DecoderCommandLine = leading(decoderPath, inputPath, outputPath) + decoderOptionSuffix(options);
    return DecoderCommandLine;
}

CommandVector encoderCommandVector(const QString& encoderPath, const QString& inputPath, const QString& outputPath,
                                   const EncoderOptions& options)
{
    return vector(encoderPath, inputPath, outputPath, encoderOptionSuffix(options));
}

CommandVector decoderCommandVector(const QString& decoderPath, const QString& inputPath, const QString& outputPath,
                                   const DecoderOptions& options)
{
    return vector(decoderPath, inputPath, outputPath, decoderOptionSuffix(options));
}

void onOutputHeaderClicked(DecoderOptions& options, std::size_t clickedRow)
{
    const bool inGroup =
        std::find(OutputHeaderGroup.begin(), OutputHeaderGroup.end(), clickedRow) != OutputHeaderGroup.end();
    if (!inGroup || !options.ticked(clickedRow))
        return;
    for (std::size_t row : OutputHeaderGroup) {
        if (row != clickedRow)
            options.ticks[row] = Qt::Unchecked;
    }
}

} // namespace Tolvane
