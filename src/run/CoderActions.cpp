#include "CoderActions.h"

#include "SettingsFile.h"
#include "WholeFile.h"

namespace Tolvane {

using namespace Qt::StringLiterals;

MainPrompts::MainPrompts()
    : CommonDialog1{{u"WAV Input File"_s, u"WAV File (*.wav)|*.wav"_s, u".wav"_s, PromptMode::Open}, {}}
    , CommonDialog2{{u"MP3 Imput File"_s, u"*.mp3"_s, u".mp3"_s, PromptMode::Open}, {u"*.mp3"_s, {}}}
    , CommonDialog3{{u"Bat File Name"_s, u"*.bat;*.bat*"_s, u".bat"_s, PromptMode::Save}, {u"default.bat"_s, {}}}
    , CommonDialog4{{u"MP3 Output File Name"_s, u"MP3 File (*.mp3)|*.mp3"_s, u".mp3"_s, PromptMode::Save}, {}}
    , CommonDialog5{{u"Audio Output File Name "_s,
                     u"All Files (*.*)|*.*|WAV Files (*.wav)|*.wav|Sound Files (*.snd)|*.snd|"
                     u"AIF Files (*.aif)|*.aif|Hex24 Files (*.h24)|*.h24|AIC Files (*.aic)|*.aic"_s,
                     {},
                     PromptMode::Save},
                    {u"default.ext of file type"_s, {}}}
{
}

CoderActions::CoderActions(MainPrompts& prompts, const OptionSource& options, Seams seams)
    : m_prompts(prompts)
    , m_options(options)
    , m_seams(seams)
{
}

void CoderActions::runCoder(CoderKind kind)
{
    const bool encoder = kind == CoderKind::Encoder;
    Prompt& output = encoder ? m_prompts.CommonDialog4 : m_prompts.CommonDialog5;
    if (!m_seams.prompt.choose(output.setup, output.choice))
        return;

    const SettingsRecord& settings = programSettings();
    const QString& input = (encoder ? m_prompts.CommonDialog1 : m_prompts.CommonDialog2).choice.FileName;
    const QString& outputPath = output.choice.FileName;
    CommandVector command;
    if (encoder) {
        const EncoderOptions options = m_options.encoderOptions();
        composeEncoderCommandLine(settings.EncoderPath, input, outputPath, options);
        command = encoderCommandVector(settings.EncoderPath, input, outputPath, options);
    } else {
        const DecoderOptions options = m_options.decoderOptions();
        composeDecoderCommandLine(settings.DecoderPath, input, outputPath, options);
        command = decoderCommandVector(settings.DecoderPath, input, outputPath, options);
    }

    if (!m_seams.launcher.start(command.program, command.arguments))
        m_seams.messages.show(QString::fromLatin1(encoder ? EncoderStartFailed : DecoderStartFailed));
}

QString CoderActions::batchLine(CoderKind kind) const
{
    const bool encoder = kind == CoderKind::Encoder;
    const SettingsRecord& settings = programSettings();
    const QString tool = encoder ? settings.EncoderPath : settings.DecoderPath;
    const QString& input = (encoder ? m_prompts.CommonDialog1 : m_prompts.CommonDialog2).choice.FileName;
    const QString& output = (encoder ? m_prompts.CommonDialog4 : m_prompts.CommonDialog5).choice.FileName;
    const QString suffix =
        encoder ? encoderOptionSuffix(m_options.encoderOptions()) : decoderOptionSuffix(m_options.decoderOptions());
    return quoteBatchElement(tool) + QLatin1Char(' ') + quoteBatchElement(input) + QLatin1Char(' ')
           + quoteBatchElement(output) + suffix;
}

void CoderActions::exportBatchFile(CoderKind kind)
{
    const QString line = batchLine(kind);
    (kind == CoderKind::Encoder ? EncoderCommandLine : DecoderCommandLine) = line;

    Prompt& batch = m_prompts.CommonDialog3;
    if (!m_seams.prompt.choose(batch.setup, batch.choice))
        return;

    if (!writeWholeFile(batch.choice.FileName, line.toLocal8Bit() + "\r\n"))
        m_seams.messages.show(QString::fromLatin1(BatchWriteFailed));
}

QString quoteBatchElement(const QString& element)
{
    // An empty element is quoted too, so the elements after it keep their places.
    if (element.isEmpty())
        return u"\"\""_s;
    static const QString special = u" \t&|<>^()[]{};,=$`'\"\\*?!%#~"_s;
    for (QChar c : element) {
        if (special.contains(c))
            return QLatin1Char('"') + element + QLatin1Char('"');
    }
    return element;
}

} // namespace Tolvane
