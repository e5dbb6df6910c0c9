#include "Form1.h"

#include "JobsBar.h"
#include "JobsWindow.h"
#include "Messages.h"
#include "PathField.h"
#include "StatusLabel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QStatusBar>
#include <QTextDocument>

namespace Tolvane {

namespace {

using K = ControlKind;

QString inputField(CoderKind kind)
{
    return kind == CoderKind::Encoder ? QStringLiteral("Text14") : QStringLiteral("Text15");
}

constexpr int ClientWidth = 6660;
constexpr int ClientHeight = 4770;
constexpr int ScreenLeft = 1515;
constexpr int ScreenTop = 1800;

constexpr ControlSpec Controls[] = {
    {K::Button, u"Command1", u"Encoder", 120, 120, 1095, 375, 0},
    {K::Button, u"Command2", u"Decoder", 120, 600, 1095, 375, 1},
    {K::Button, u"Command8", u"About", 120, 1440, 1095, 375, 38},
    {K::Button, u"Command5", u"Exit", 120, 1920, 1095, 375, 17},
    {K::Picture, u"Picture1", {}, 120, 2400, 1125, 2250, 18},
    {K::Frame, u"Frame2", u"Decoder", 1440, 0, 5175, 4695, 3},
    {K::Frame, u"Frame1", u"Encoder", 1440, 0, 5175, 4695, 2},

    {K::TextField, u"Text14", {}, 240, 360, 1815, 285, 42, u"Frame1"},
    {K::Button, u"Command9", u"...", 2160, 360, 375, 255, 39, u"Frame1"},
    {K::Label, u"Label1", u"Wave input file name.", 2640, 360, 1545, 195, 4, u"Frame1"},
    {K::TextField, u"Text1", u"Text1", 240, 360, 495, 285, 41, u"Frame1", true},
    {K::OptionBox, u"Check1", {}, 240, 1320, 2415, 255, 5, u"Frame1"},
    {K::ValueField, u"Text3", {}, 2760, 1320, 735, 285, 14, u"Frame1"},
    {K::OptionBox, u"Check2", {}, 240, 1680, 2415, 255, 6, u"Frame1"},
    {K::OptionBox, u"Check3", {}, 240, 2040, 2535, 255, 7, u"Frame1"},
    {K::OptionBox, u"Check4", {}, 240, 2400, 2895, 255, 8, u"Frame1"},
    {K::OptionBox, u"Check5", {}, 240, 2760, 2655, 255, 9, u"Frame1"},
    {K::ValueField, u"Text4", {}, 3000, 2760, 615, 285, 15, u"Frame1"},
    {K::OptionBox, u"Check6", {}, 240, 3120, 2055, 255, 10, u"Frame1"},
    {K::OptionBox, u"Check7", {}, 240, 3480, 3135, 255, 11, u"Frame1"},
    {K::ValueField, u"Text5", {}, 3480, 3480, 255, 285, 16, u"Frame1"},
    {K::Button, u"Command3", u"Encode It", 2760, 4200, 1095, 375, 12, u"Frame1"},
    {K::Button, u"Command4", u"Make Bat", 3960, 4200, 1095, 375, 13, u"Frame1"},

    {K::TextField, u"Text15", {}, 240, 360, 1335, 285, 43, u"Frame2"},
    {K::Button, u"Command10", u"...", 1680, 360, 375, 255, 40, u"Frame2"},
    {K::Label, u"Label5", u"MP3 source file", 2160, 360, 1095, 195, 20, u"Frame2"},
    {K::Label, u"Label6", u"Output file name with extention", 2160, 720, 2175, 195, 21, u"Frame2"},
    {K::TextField, u"Text8", u"default.mp3", 240, 360, 495, 285, 19, u"Frame2", true},
    {K::OptionBox, u"Check8", {}, 240, 1320, 2535, 255, 22, u"Frame2"},
    {K::ValueField, u"Text10", {}, 2760, 1320, 1335, 285, 31, u"Frame2"},
    {K::OptionBox, u"Check9", {}, 240, 1680, 2055, 255, 23, u"Frame2"},
    {K::ValueField, u"Text11", {}, 2760, 1680, 1335, 285, 32, u"Frame2"},
    {K::OptionBox, u"Check10", {}, 240, 2040, 3615, 255, 24, u"Frame2"},
    {K::OptionBox, u"Check11", {}, 240, 2400, 2775, 255, 25, u"Frame2"},
    {K::OptionBox, u"Check12", {}, 240, 2760, 1935, 255, 26, u"Frame2"},
    {K::OptionBox, u"Check13", {}, 240, 3000, 2055, 255, 27, u"Frame2"},
    {K::OptionBox, u"Check14", {}, 240, 3240, 1815, 255, 28, u"Frame2"},
    {K::OptionBox, u"Check15", {}, 240, 3480, 1935, 255, 29, u"Frame2"},
    {K::OptionBox, u"Check16", {}, 240, 3720, 2295, 255, 30, u"Frame2"},
    {K::OptionBox, u"Check17", {}, 2520, 2760, 2295, 255, 33, u"Frame2"},
    {K::OptionBox, u"Check18", {}, 2520, 3000, 2295, 255, 34, u"Frame2"},
    {K::OptionBox, u"Check19", {}, 2520, 3240, 2295, 255, 35, u"Frame2"},
    {K::Button, u"Command6", u"Decode It", 2760, 4200, 1095, 375, 36, u"Frame2"},
    {K::Button, u"Command7", u"Make Bat", 3960, 4200, 1095, 375, 37, u"Frame2"},
};

} // namespace

Form1::Form1(Seams seams, SettingsRecord& settings, QWidget* parent)
    : QMainWindow(parent)
    , m_seams(seams)
    , m_settings(settings)
    , m_actions(m_prompts, *this, settings, seams)
    , m_jobStatus(seams.jobs, seams.notifier)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tolvane"));

    auto* client = new QWidget(this);
    client->setFixedSize(pixels(ClientWidth), pixels(ClientHeight));
    setCentralWidget(client);
    m_controls = buildControls(client, Controls);
    // Both panels start visible, the Encoder one on top, until the first switch. No key may change what the
    // covered one holds, so its controls stay out of the focus chain until then.
    m_controls.value(QStringLiteral("Frame1"))->raise();
    setInFocusChain(m_controls.value(QStringLiteral("Frame2")), false);
    for (CoderKind kind : {CoderKind::Encoder, CoderKind::Decoder}) {
        OptionControls& panel = kind == CoderKind::Encoder ? m_encoderControls : m_decoderControls;
        for (const OptionRow& row : optionRows(kind)) {
            panel.boxes.append(control<QCheckBox>(row.box.toString()));
            panel.values.append(control<QLineEdit>(row.valueField.toString()));
        }
    }
    buildMenus();

    // What the input field shows is what runs: typing, pasting or dropping text makes the choice.
    for (CoderKind kind : {CoderKind::Encoder, CoderKind::Decoder}) {
        Prompt& prompt = m_prompts.input(kind);
        auto* field = control<QLineEdit>(inputField(kind));
        // The field's text, not the signal's: an edit made one line has already replaced the text it reports.
        connect(field, &QLineEdit::textChanged, this,
                [&prompt, field] { prompt.choice = choiceFromText(field->text()); });
        takeEditsAsOneLine(field);
    }
    // Files dropped anywhere on the window are ours; a field would only paste their URLs as text.
    setAcceptDrops(true);
    for (QLineEdit* field : findChildren<QLineEdit*>())
        field->installEventFilter(this);

    const auto click = [this](const char* name, void (Form1::*handler)()) {
        connect(control<QAbstractButton>(QString::fromLatin1(name)), &QAbstractButton::clicked, this, handler);
    };
    click("Command1", &Form1::Command1_Click);
    click("Command2", &Form1::Command2_Click);
    click("Command9", &Form1::Command9_Click);
    click("Command10", &Form1::Command10_Click);
    click("Command3", &Form1::Command3_Click);
    click("Command6", &Form1::Command6_Click);
    click("Command4", &Form1::Command4_Click);
    click("Command7", &Form1::Command7_Click);
    click("Check12", &Form1::Check12_Click);
    click("Check13", &Form1::Check13_Click);
    click("Check14", &Form1::Check14_Click);
    click("Check15", &Form1::Check15_Click);
    click("Check16", &Form1::Check16_Click);
    click("Command8", &Form1::Command8_Click);
    click("Command5", &Form1::Command5_Click);

    // What the runs do and how they ended. The label is what the accessibility tree reads.
    auto* bar = new JobsBar(m_jobStatus, statusBar());
    bar->setAccessibleName(Messages::ShowJobs.text());
    m_status = bar->findChild<QLabel*>(QStringLiteral("StatusText"));
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(bar, 1);
    // Its height is that of its tallest part, shown or not, so the client area never gives way.
    statusBar()->setFixedHeight(statusBar()->sizeHint().height());
    connect(bar, &JobsBar::openRequested, this, &Form1::showJobs);
    auto* jobsKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), this);
    connect(jobsKey, &QShortcut::activated, this, &Form1::showJobs);
    m_jobStatus.setWatched([this] { return isActiveWindow() || (m_jobsWindow && m_jobsWindow->isActiveWindow()); });
    connect(&m_jobStatus, &JobStatus::changed, this, &Form1::showCommandLine);

    // A fixed window whose client area opens where it was designed to; the menu bar sits above it and
    // the status bar below, so the window grows by both.
    const int menuHeight = menuBar()->sizeHint().height();
    const QSize size(pixels(ClientWidth), pixels(ClientHeight) + menuHeight + statusBar()->sizeHint().height());
    setFixedSize(size);
    setGeometry(QRect(QPoint(pixels(ScreenLeft), pixels(ScreenTop) - menuHeight), size));
}

// The jobs window shows the job status, which goes with the members: it must go first.
Form1::~Form1()
{
    delete m_jobsWindow;
}

void Form1::buildMenus()
{
    const auto menu = [this](const char* name, const char* caption) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(caption));
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    const auto item = [this](QMenu* menu, const char* name, const char* caption, void (Form1::*handler)()) {
        QAction* action = menu->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        if (handler)
            connect(action, &QAction::triggered, this, handler);
    };
    QMenu* file = menu("File_menu", "&File");
    item(file, "Exit_menu", "&Exit", &Form1::Exit_menu_Click);
    QMenu* options = menu("Options_menu", "&Options");
    item(options, "Encoder_menu", "Encoder", &Form1::Encoder_menu_Click);
    item(options, "Decoder_menu", "Decoder", &Form1::Decoder_menu_Click);
    QMenu* help = menu("mnuhelp", "&Help");
    item(help, "mnuweb", "Goto Orrin's Web Site", nullptr);
}

OptionStates Form1::options(CoderKind kind) const
{
    const OptionControls& panel = controlsOf(kind);
    OptionStates states;
    for (qsizetype i = 0; i < panel.boxes.size(); ++i) {
        states.ticks.append(panel.boxes[i]->checkState());
        states.values.append(panel.values[i] ? panel.values[i]->text() : QString());
    }
    return states;
}

namespace {

// What the user is told about the settings file that was found; nothing when it is complete.
std::optional<Messages::Sentence> settingsMessage(SettingsRead read)
{
    switch (read) {
    case SettingsRead::Complete:
        return std::nullopt;
    case SettingsRead::Incomplete:
        return Messages::SettingsIncomplete;
    case SettingsRead::Unreadable:
        return Messages::SettingsReadFailed;
    case SettingsRead::OtherUsersFile:
        return Messages::SettingsOtherUsersFile;
    case SettingsRead::WritableByAll:
        return Messages::SettingsWritableByAll;
    }
    return Messages::SettingsReadFailed;
}

} // namespace

bool Form1::Form_Load()
{
    if (!settingsFileExists())
        return false;
    if (const std::optional<Messages::Sentence> sentence = settingsMessage(readSettings(m_settings)))
        m_seams.messages.show(sentence->text());
    return true;
}

void Form1::showPanel(bool encoder)
{
    m_controls.value(QStringLiteral("Frame1"))->setVisible(encoder);
    m_controls.value(QStringLiteral("Frame2"))->setVisible(!encoder);
    // From now on only one panel is visible, and the focus chain skips the hidden one by itself.
    setInFocusChain(m_controls.value(QStringLiteral("Frame2")), true);
}

void Form1::Command1_Click()
{
    showPanel(true);
}

void Form1::Encoder_menu_Click()
{
    showPanel(true);
}

void Form1::Command2_Click()
{
    showPanel(false);
}

void Form1::Decoder_menu_Click()
{
    showPanel(false);
}

void Form1::pickInput(Prompt& prompt, const QString& displayField)
{
    if (m_seams.prompt.choose(prompt.setup, prompt.choice))
        control<QLineEdit>(displayField)->setText(prompt.choice.FileName);
}

void Form1::setInput(CoderKind kind, const QString& path)
{
    m_prompts.input(kind).choice = choiceFromText(path);
    control<QLineEdit>(inputField(kind))->setText(path);
    showPanel(kind == CoderKind::Encoder);
}

void Form1::openFiles(const QStringList& paths)
{
    const SortedFiles sorted = sortFiles(paths);
    if (!sorted.refused.isEmpty()) {
        QStringList names;
        for (const QString& path : sorted.refused)
            names.append(shownName(path));
        m_seams.messages.show(Messages::FileRefused.text().arg(names.join(QStringLiteral(", "))));
    }
    if (sorted.inputs.size() == 1)
        setInput(sorted.inputs.first().kind, sorted.inputs.first().path);
    else
        m_actions.runEach(sorted.inputs);
}

void Form1::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void Form1::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls())
        return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        paths.append(url.isLocalFile() ? url.toLocalFile() : url.toDisplayString());
    event->acceptProposedAction();
    // After the drop has ended: a message box now would keep the file manager waiting in its drag.
    QMetaObject::invokeMethod(
        this, [this, paths] { openFiles(paths); }, Qt::QueuedConnection);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // A field takes a drag of files before the window sees it; files are the window's, plain text the field's.
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasUrls())
            break;
        if (event->type() == QEvent::Drop)
            dropEvent(drop);
        else
            drop->acceptProposedAction();
        return true;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form1::Command9_Click()
{
    pickInput(m_prompts.CommonDialog1, QStringLiteral("Text14"));
}

void Form1::Command10_Click()
{
    pickInput(m_prompts.CommonDialog2, QStringLiteral("Text15"));
}

void Form1::Command3_Click()
{
    m_actions.runCoder(CoderKind::Encoder);
}

void Form1::Command6_Click()
{
    m_actions.runCoder(CoderKind::Decoder);
}

void Form1::Command4_Click()
{
    m_actions.exportBatchFile(CoderKind::Encoder);
}

void Form1::Command7_Click()
{
    m_actions.exportBatchFile(CoderKind::Decoder);
}

void Form1::outputHeaderClicked(const char* box)
{
    OptionStates states = options(CoderKind::Decoder);
    onOutputHeaderClicked(states, optionRow(CoderKind::Decoder, QString::fromLatin1(box)));
    // setCheckState does not emit clicked(), so the rule never runs again from here.
    for (qsizetype row = 0; row < states.ticks.size(); ++row)
        m_decoderControls.boxes[row]->setCheckState(states.ticks[row]);
}

void Form1::Check12_Click()
{
    outputHeaderClicked("Check12");
}

void Form1::Check13_Click()
{
    outputHeaderClicked("Check13");
}

void Form1::Check14_Click()
{
    outputHeaderClicked("Check14");
}

void Form1::Check15_Click()
{
    outputHeaderClicked("Check15");
}

void Form1::Check16_Click()
{
    outputHeaderClicked("Check16");
}

void Form1::Command8_Click()
{
    Q_EMIT aboutRequested();
}

void Form1::Command5_Click()
{
    Q_EMIT exitRequested();
}

void Form1::Exit_menu_Click()
{
    Q_EMIT exitRequested();
}

QString Form1::statusText() const
{
    return m_status->text();
}

void Form1::showCommandLine()
{
    // Hovering shows the exact line of the job the bar is about, as plain text: a file name is no markup.
    const QString line = m_jobStatus.commandLine();
    const QString tip = line.isEmpty() ? QString() : Qt::convertFromPlainText(line, Qt::WhiteSpacePre);
    if (statusBar()->toolTip() != tip)
        statusBar()->setToolTip(tip);
}

void Form1::showJobs()
{
    if (!m_jobsWindow)
        m_jobsWindow = new JobsWindow(m_jobStatus, this);
    m_jobsWindow->show();
    m_jobsWindow->raise();
    m_jobsWindow->activateWindow();
}

void Form1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    m_jobStatus.setShown(true);
}

void Form1::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // Minimised is still there; only hidden by us (for About) is away.
    if (!event->spontaneous())
        m_jobStatus.setShown(false);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Closing through the frame is "Exit"; the window flow does the closing.
    event->ignore();
    Q_EMIT exitRequested();
}

} // namespace Tolvane
