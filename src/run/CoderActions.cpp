#include "CoderActions.h"

#include "Messages.h"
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

CoderActions::CoderActions(MainPrompts& prompts, const OptionSource& options, const SettingsRecord& settings,
                           Seams seams)
    : m_prompts(prompts)
    , m_options(options)
    , m_settings(settings)
    , m_seams(seams)
{
}

const QString& CoderActions::toolPath(CoderKind kind) const
{
    return kind == CoderKind::Encoder ? m_settings.EncoderPath : m_settings.DecoderPath;
}

void CoderActions::runCoder(CoderKind kind)
{
    Prompt& output = m_prompts.output(kind);
    if (!m_seams.prompt.choose(output.setup, output.choice))
        return;

    const Command command = composeCommand(kind, toolPath(kind), m_prompts.input(kind).choice.FileName,
                                           output.choice.FileName, m_options.options(kind));
    commandLineOf(kind) = command.line();
    if (!m_seams.launcher.start(command.program(), command.arguments()))
        m_seams.messages.show(kind == CoderKind::Encoder ? Messages::EncoderStartFailed.text()
                                                         : Messages::DecoderStartFailed.text());
}

QString CoderActions::batchLine(CoderKind kind) const
{
    const Command command = composeCommand(kind, toolPath(kind), m_prompts.input(kind).choice.FileName,
                                           m_prompts.output(kind).choice.FileName, m_options.options(kind));
    QString line;
    for (qsizetype i = 0; i < command.words.size(); ++i) {
        const CommandWord& word = command.words[i];
        line += QString(word.blanksBefore, u' ') + (i < 3 ? quoteBatchElement(word.text) : word.text);
    }
    return line + QString(command.trailingBlanks, u' ');
}

void CoderActions::exportBatchFile(CoderKind kind)
{
    const QString line = batchLine(kind);
    commandLineOf(kind) = line;

    Prompt& batch = m_prompts.CommonDialog3;
    if (!m_seams.prompt.choose(batch.setup, batch.choice))
        return;

    if (!writeWholeFile(batch.choice.FileName, line.toLocal8Bit() + "\r\n"))
        m_seams.messages.show(Messages::BatchWriteFailed.text());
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
