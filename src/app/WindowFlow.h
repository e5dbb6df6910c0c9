#pragma once

#include "CoderActions.h"
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"

#include <QObject>
#include <QPointer>

namespace Tolvane {

// Owns the three windows and every move between them. Each window exists at most once; a hidden
// main window still counts as open, and finished() comes when the last window is closed.
class WindowFlow : public QObject
{
    Q_OBJECT

public:
    explicit WindowFlow(Seams seams, QObject* parent = nullptr);
    ~WindowFlow() override;

    // Program start: open the main window, whose load step decides between it and the setup window.
    void start();

    Form1* form1() const { return m_form1; }
    Form2* form2() const { return m_form2; }
    Form3* form3() const { return m_form3; }

Q_SIGNALS:
    void finished();

private:
    void openForm1();
    void openForm3();
    void about();
    void backFromAbout();
    void exitFromAbout();
    void setupAccepted();
    template <typename W>
    void close(QPointer<W>& window);

    Seams m_seams;
    QPointer<Form1> m_form1;
    QPointer<Form2> m_form2;
    QPointer<Form3> m_form3;
};

} // namespace Tolvane
