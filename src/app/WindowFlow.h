#pragma once

#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "Seams.h"
#include "SettingsFile.h"

#include <QObject>
#include <QPointer>

namespace Tolvane {

// Owns the three windows and every move between them. Each window exists at most once; a hidden
// main window still counts as open, and finished() comes when the last window is closed.
class WindowFlow : public QObject
{
    Q_OBJECT

public:
    // `settings` is the program-wide record the main window reads into.
    WindowFlow(Seams seams, SettingsRecord& settings, QObject* parent = nullptr);
    ~WindowFlow() override;

    // Program start: the main window and its load step come first; without a settings file the
    // setup window takes over before anything was shown. `files` become the main window's inputs once
    // it is shown, after the setup if that comes first.
    void start(const QStringList& files = {});

    Form1* form1() const { return m_form1; }
    Form2* form2() const { return m_form2; }
    Form3* form3() const { return m_form3; }

Q_SIGNALS:
    void finished();

private:
    bool openForm1();
    void openForm3();
    void about();
    void backFromAbout();
    void exitFromAbout();
    void setupAccepted();
    template <typename W>
    void close(QPointer<W>& window);

    Seams m_seams;
    SettingsRecord& m_settings;
    QPointer<Form1> m_form1;
    QPointer<Form2> m_form2;
    QPointer<Form3> m_form3;
    QStringList m_files; // for the main window, once it shows
};

} // namespace Tolvane
