/*
 * Builds three windows side by side, Form1 and Form3 on one shared set of scripted seams, so that
 * a test can open or search them by object name. The seams are declared before the windows, so
 * they are built first and destroyed after them. A lookup that finds nothing ends the test program
 * through qFatal, so callers need no null check.
 */
#pragma once

#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "ScriptedSeams.h"

#include <QTest>

#include <memory>

// The three windows on fake seams, as the tests of keys, names and fonts need them side by side.
struct AllWindows
{
    ScriptedPrompt prompt;
    RecordingMessages messages;
    Tolvane::JobRunner jobs;
    RecordingNotifier notifier;
    ScriptedQuestion question;
    Tolvane::Seams seams{prompt, messages, jobs, notifier, question};
    Tolvane::SettingsRecord settings;
    std::unique_ptr<Tolvane::Form1> form1 = std::make_unique<Tolvane::Form1>(seams, settings);
    std::unique_ptr<Tolvane::Form2> form2 = std::make_unique<Tolvane::Form2>();
    std::unique_ptr<Tolvane::Form3> form3 = std::make_unique<Tolvane::Form3>(seams);

    ~AllWindows()
    {
        // Waits up to 10 seconds for the runner to empty while the members still exist.
        if (!QTest::qWaitFor([this] { return jobs.runningJobs().isEmpty(); }, 10000))
            qWarning("a job outlived its test");
    }

    QList<QWidget*> all() const { return {form1.get(), form2.get(), form3.get()}; }

    QWidget* window(const QString& name) const
    {
        for (QWidget* window : all()) {
            if (window->objectName() == name)
                return window;
        }
        qFatal("no window %s", qPrintable(name));
    }

    template <typename T = QWidget>
    static T* find(QWidget* window, const QString& name)
    {
        T* widget = window->findChild<T*>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
};
