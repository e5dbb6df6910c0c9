#pragma once

#include "CoderActions.h"
#include "Seams.h"

#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

// A file prompt that replays queued answers and records what it was asked.
class ScriptedPrompt : public Tolvane::FilePrompt
{
public:
    struct Asked
    {
        Tolvane::PromptSetup setup;
        QString shownFileName; // what the name box held when the prompt opened
    };

    // A path to choose, or std::nullopt to cancel. Unanswered prompts cancel, unless answerAlways() was given.
    void answer(std::optional<QString> path) { m_answers.append(std::move(path)); }
    void answerAlways(const QString& path) { m_always = path; }
    // Runs while the next prompt is "open", as a user would act meanwhile.
    void whileOpen(std::function<void()> action) { m_whileOpen = std::move(action); }

    bool choose(const Tolvane::PromptSetup& setup, Tolvane::FileChoice& choice) override
    {
        asked.append({setup, choice.FileName});
        if (m_whileOpen)
            std::exchange(m_whileOpen, nullptr)();
        const std::optional<QString> path = m_answers.isEmpty() ? m_always : m_answers.takeFirst();
        if (!path)
            return false;
        choice.FileName = *path;
        choice.FileTitle = QFileInfo(*path).fileName();
        return true;
    }

    QList<Asked> asked;

private:
    QList<std::optional<QString>> m_answers;
    std::optional<QString> m_always;
    std::function<void()> m_whileOpen;
};

// Records each sentence instead of showing it.
class RecordingMessages : public Tolvane::MessageBox
{
public:
    void show(const QString& sentence) override { sentences.append(sentence); }
    QStringList sentences;
};

// Answers questions from a queue, No once it is empty, and records each question asked.
class ScriptedQuestion : public Tolvane::Question
{
public:
    void answer(bool yes) { m_answers.append(yes); }
    bool ask(const QString& sentence) override
    {
        asked.append(sentence);
        return !m_answers.isEmpty() && m_answers.takeFirst();
    }
    QStringList asked;

private:
    QList<bool> m_answers;
};

// Records each desktop notification instead of sending it.
class RecordingNotifier : public Tolvane::Notifier
{
public:
    void notify(const QString& summary, const QString& body) override { notes.append(summary + u'|' + body); }
    void notifyAboutFile(const QString& summary, const QString& body, const QString& filePath) override
    {
        files.append(filePath);
        notify(summary, body);
    }
    QStringList notes; // "summary|body"
    QStringList files; // the file each notification was about, if any
};

// The option boxes as a window would hold them, readable at any moment; the design state to begin with.
struct FixedOptions : Tolvane::OptionSource
{
    Tolvane::OptionStates encoder = Tolvane::designOptions(Tolvane::CoderKind::Encoder);
    Tolvane::OptionStates decoder = Tolvane::designOptions(Tolvane::CoderKind::Decoder);

    Tolvane::OptionStates& of(Tolvane::CoderKind kind)
    {
        return kind == Tolvane::CoderKind::Encoder ? encoder : decoder;
    }
    // Ticks (or sets to `state`) the rows whose check boxes have these names.
    void tick(Tolvane::CoderKind kind, std::initializer_list<const char*> boxes, Qt::CheckState state = Qt::Checked)
    {
        for (const char* box : boxes) {
            const qsizetype row = Tolvane::optionRow(kind, QString::fromLatin1(box));
            if (row < 0)
                qFatal("no option box %s", box);
            of(kind).ticks[row] = state;
        }
    }
    Tolvane::OptionStates options(Tolvane::CoderKind kind) const override
    {
        return kind == Tolvane::CoderKind::Encoder ? encoder : decoder;
    }
};
