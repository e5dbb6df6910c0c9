#include "WindowFlow.h"

namespace Tolvane {

WindowFlow::WindowFlow(Seams seams, SettingsRecord& settings, QObject* parent)
    : QObject(parent)
    , m_seams(seams)
    , m_settings(settings)
{
}

WindowFlow::~WindowFlow()
{
    delete m_form1;
    delete m_form2;
    delete m_form3;
}

void WindowFlow::start(const QStringList& files)
{
    m_files = files;
    if (!openForm1())
        openForm3();
}

// Shows the main window once its load step found the settings file; otherwise leaves it unshown for
// the setup window to close.
bool WindowFlow::openForm1()
{
    m_form1 = new Form1(m_seams, m_settings);
    connect(m_form1, &Form1::aboutRequested, this, &WindowFlow::about);
    connect(m_form1, &Form1::exitRequested, this, [this] { close(m_form1); });
    if (!m_form1->Form_Load())
        return false;
    m_form1->show();
    if (!m_files.isEmpty())
        m_form1->openFiles(std::exchange(m_files, {}));
    return true;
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
    // The file was just written; should it be gone already, setup stays open rather than leave nothing.
    if (openForm1())
        close(m_form3);
    else
        close(m_form1);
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
