#include "WindowFlow.h"

namespace Tolvane {

WindowFlow::WindowFlow(Seams seams, QObject* parent)
    : QObject(parent)
    , m_seams(seams)
{
}

WindowFlow::~WindowFlow()
{
    delete m_form1;
    delete m_form2;
    delete m_form3;
}

void WindowFlow::start()
{
    openForm1();
}

void WindowFlow::openForm1()
{
    m_form1 = new Form1(m_seams);
    connect(m_form1, &Form1::setupNeeded, this, &WindowFlow::openForm3);
    connect(m_form1, &Form1::aboutRequested, this, &WindowFlow::about);
    connect(m_form1, &Form1::exitRequested, this, [this] { close(m_form1); });
    m_form1->Form_Load();
    // Without a settings file the load step has already closed it, before it was ever shown.
    if (m_form1)
        m_form1->show();
}

void WindowFlow::openForm3()
{
    m_form3 = new Form3(m_seams);
    connect(m_form3, &Form3::closeMainWindow, this, [this] { close(m_form1); });
    connect(m_form3, &Form3::settingsSaved, this, &WindowFlow::setupAccepted);
    connect(m_form3, &Form3::closeRequested, this, [this] { close(m_form3); });
    m_form3->Form_Load();
    m_form3->show();
}

void WindowFlow::setupAccepted()
{
    openForm1();
    close(m_form3);
}

void WindowFlow::about()
{
    m_form2 = new Form2;
    connect(m_form2, &Form2::backRequested, this, &WindowFlow::backFromAbout);
    connect(m_form2, &Form2::exitRequested, this, &WindowFlow::exitFromAbout);
    m_form2->show();
    m_form1->hide();
}

void WindowFlow::backFromAbout()
{
    m_form1->show();
    close(m_form2);
}

void WindowFlow::exitFromAbout()
{
    close(m_form1);
    close(m_form2);
}

template <typename W>
void WindowFlow::close(QPointer<W>& window)
{
    if (!window)
        return;
    window->hide();
    // Later, because the window may be inside one of its own handlers right now.
    window->deleteLater();
    window = nullptr;
    if (!m_form1 && !m_form2 && !m_form3)
        Q_EMIT finished();
}

} // namespace Tolvane
