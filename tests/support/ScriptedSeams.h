#pragma once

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

    // A path to choose, or std::nullopt to cancel. Unanswered prompts cancel.
    void answer(std::optional<QString> path) { m_answers.append(std::move(path)); }
    // Runs while the next prompt is "open", as a user would act meanwhile.
    void whileOpen(std::function<void()> action) { m_whileOpen = std::move(action); }

    bool choose(const Tolvane::PromptSetup& setup, Tolvane::FileChoice& choice) override
    {
        asked.append({setup, choice.FileName});
        if (m_whileOpen)
            std::exchange(m_whileOpen, nullptr)();
        const std::optional<QString> path = m_answers.isEmpty() ? std::nullopt : m_answers.takeFirst();
        if (!path)
            return false;
        choice.FileName = *path;
        choice.FileTitle = QFileInfo(*path).fileName();
        return true;
    }

    QList<Asked> asked;

private:
    QList<std::optional<QString>> m_answers;
    std::function<void()> m_whileOpen;
};

// Records each sentence instead of showing it.
class RecordingMessages : public Tolvane::MessageBox
{
public:
    void show(const QString& sentence) override { sentences.append(sentence); }
    QStringList sentences;
};

// The real launcher, with a count of what it was asked to start.
class CountingLauncher : public Tolvane::Launcher
{
public:
    bool start(const QString& program, const QStringList& arguments) override
    {
        ++starts;
        return m_real.start(program, arguments);
    }
    int starts = 0;

private:
    Tolvane::DetachedLauncher m_real;
};
