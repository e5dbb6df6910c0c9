/*
 * Carries out the actions of both panels: running one file, running a list and writing a batch
 * file. runCoder asks for the output and runEach derives one for each input; both then go through
 * start, which composes the words, hands them to the job runner and shows a message when that
 * fails. exportBatchFile composes its words the same way but writes them as a shell line. Options
 * and tool paths are read at each action, while the prompts' choices carry over from one action to
 * the next.
 */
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

// Prompts, options and settings are held by reference and must outlive this object.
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
    const QString& input = m_prompts.input(kind).choice.FileName;
    // Until it remembers a folder of its own, the prompt opens beside the input.
    PromptSetup setup = output.setup;
    // The folder is set on a copy, so the prompt's own setup is not tied to this input.
    setup.folder = folderOf(input);
    if (!m_seams.prompt.choose(setup, output.choice))
        return;
    // The returned failure can be dropped here, since start() has already told the user.
    start(kind, input, output.choice.FileName);
}

std::optional<JobRunner::Failure> CoderActions::start(CoderKind kind, const QString& input, const QString& output)
{
    // Read once, so that the command words and the stream flags below describe the same ticks.
    const OptionStates options = m_options.options(kind);
    const Command command = composeCommand(kind, toolPath(kind), input, output, options);
    // Stored before the start, so a job that fails to start still leaves its line here.
    commandLineOf(kind) = command.line();

    // The last two flags tell the runner that the tool reads stdin or writes stdout instead of the
    // named file. Only decoder rows carry a stream, so both are false for the encoder.
    JobRequest request{kind,
                       command.program(),
                       command.arguments(),
                       command.line(),
                       input,
                       output,
                       usesStream(kind, options, StandardStream::Input),
                       usesStream(kind, options, StandardStream::Output)};
    JobRunner::Failure failure{};
    QString reason;
    if (m_seams.jobs.start(request, &failure, &reason))
        return std::nullopt;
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
    return failure;
}

void CoderActions::runEach(const QList<Input>& inputs)
{
    if (inputs.isEmpty())
        return;
    // Keeps the question short: for 15 inputs it lists 12 names and then a line that counts the
    // other 3.
    constexpr qsizetype Listed = 12;
    QStringList names;
    for (qsizetype i = 0; i < inputs.size() && i < Listed; ++i)
        names.append(shownName(inputs[i].path));
    if (inputs.size() > Listed)
        names.append(Messages::AndMore.text().arg(inputs.size() - Listed));
    if (!m_seams.question.ask(Messages::StartEach.text().arg(inputs.size()).arg(names.join(u'\n'))))
        return;

    QStringList planned;
    for (const Input& input : inputs) {
        const QString output = derivedOutput(input.kind, input.path, m_options.options(input.kind));
        // Compared as absolute paths, so a relative and a full spelling of one output match.
        const QString absolute = QFileInfo(output).absoluteFilePath();
        // Two inputs that differ only in their extension would make the same file.
        if (planned.contains(absolute)) {
            m_seams.messages.show(
                Messages::OutputTwice.text().arg(shownName(QFileInfo(output).fileName()), shownName(input.path)));
            continue;
        }
        // exists() follows links and is false for a dangling one, so isSymLink() is needed to ask
        // about that too.
        const QFileInfo existing(output);
        if ((existing.exists() || existing.isSymLink())
            && !m_seams.question.ask(Messages::ReplaceOutput.text().arg(shownName(output))))
            continue;
        // Recorded only once the user has agreed, so an output that was declined does not block a
        // later input that derives the same name. Failures other than Program let the loop go on
        // to the next input.
        planned.append(absolute);
        // A tool that cannot be started fails the same way for every file: say it once.
        if (start(input.kind, input.path, output) == JobRunner::Failure::Program)
            break;
    }
}

// The output prompt's last file; before it was ever used, what a run would most likely make: the input's
// name with the extension of the tool's output.
QString CoderActions::batchOutput(CoderKind kind) const
{
    const FileChoice& output = m_prompts.output(kind).choice;
    // The title shows whether the prompt was used; the file name cannot, because the decoder's
    // output prompt starts out with placeholder text.
    if (!output.FileTitle.isEmpty())
        return output.FileName;
    return derivedOutput(kind, m_prompts.input(kind).choice.FileName, m_options.options(kind));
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
    // This is the quoted form, whereas start() stores the plain line: a relative tool "bin/enc"
    // reads "./bin/enc" here. It stays stored even if the name proves unfit or the prompt is
    // cancelled.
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
