#include "CoderActions.h"

#include "Messages.h"
#include "WholeFile.h"

#include <QFileInfo>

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

    const OptionStates options = m_options.options(kind);
    const QString& input = m_prompts.input(kind).choice.FileName;
    const Command command = composeCommand(kind, toolPath(kind), input, output.choice.FileName, options);
    commandLineOf(kind) = command.line();

    JobRequest request{kind,
                       command.program(),
                       command.arguments(),
                       command.line(),
                       input,
                       output.choice.FileName,
                       usesStream(kind, options, StandardStream::Input),
                       usesStream(kind, options, StandardStream::Output)};
    JobRunner::Failure failure{};
    QString reason;
    if (m_seams.jobs.start(request, &failure, &reason))
        return;
    switch (failure) {
    case JobRunner::Failure::Input:
        m_seams.messages.show(reason.isEmpty() ? Messages::InputOpenFailed.text()
                                               : Messages::InputOpenFailedBecause.text().arg(reason));
        break;
    case JobRunner::Failure::Output:
        m_seams.messages.show(reason.isEmpty() ? Messages::OutputCreateFailed.text()
                                               : Messages::OutputCreateFailedBecause.text().arg(reason));
        break;
    case JobRunner::Failure::OutputIsInput:
        m_seams.messages.show(Messages::OutputIsInput.text());
        break;
    case JobRunner::Failure::OutputIsFolder:
        m_seams.messages.show(Messages::OutputIsFolder.text());
        break;
    case JobRunner::Failure::Program:
        m_seams.messages.show(kind == CoderKind::Encoder ? Messages::EncoderStartFailed.text()
                                                         : Messages::DecoderStartFailed.text());
        break;
    }
}

// The output prompt's last file; before it was ever used, what a run would most likely make: the input's
// name with the extension of the tool's output.
QString CoderActions::batchOutput(CoderKind kind) const
{
    const FileChoice& output = m_prompts.output(kind).choice;
    if (!output.FileTitle.isEmpty())
        return output.FileName;
    const QString& input = m_prompts.input(kind).choice.FileName;
    if (input.isEmpty())
        return {};
    QString extension = u".mp3"_s;
    if (kind == CoderKind::Decoder) {
        const QStringView header = tickedHeaderExtension(m_options.options(kind));
        extension = header.isEmpty() ? u".raw"_s : header.toString();
    }
    const QFileInfo name(input);
    const QString folder = input.left(input.size() - name.fileName().size());
    return folder + name.completeBaseName() + extension;
}

Command CoderActions::batchCommand(CoderKind kind) const
{
    return composeCommand(kind, toolPath(kind), m_prompts.input(kind).choice.FileName, batchOutput(kind),
                          m_options.options(kind));
}

void CoderActions::exportBatchFile(CoderKind kind)
{
    const Command command = batchCommand(kind);
    const QString line = command.shellLine();
    commandLineOf(kind) = line;
    // A name with a line end in it would end the line early and start a command of its own.
    if (!command.fitsOneLine()) {
        m_seams.messages.show(Messages::BatchNameUnfit.text());
        return;
    }

    Prompt& batch = m_prompts.CommonDialog3;
    if (!m_seams.prompt.choose(batch.setup, batch.choice))
        return;

    // LF alone: sh reads a CR as part of the last word.
    if (!writeWholeFile(batch.choice.FileName, line.toLocal8Bit() + '\n'))
        m_seams.messages.show(Messages::BatchWriteFailed.text());
}

} // namespace Tolvane
