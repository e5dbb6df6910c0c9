#include "Form3.h"

#include "Inputs.h"
#include "Layout.h"
#include "Messages.h"
#include "PathField.h"
#include "SettingsFile.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMimeData>

namespace Tolvane {

namespace {

using K = ControlKind;
using namespace Qt::StringLiterals;

constexpr ControlSpec Controls[] = {
    {K::Label, u"Label1", u"L3Enc EXE Path", 240, 120, 1200, 195, 0},
    {K::Button, u"Command1", u"...", 1560, 120, 375, 255, 1},
    {K::TextField, u"Text1", {}, 2160, 120, 2655, 285, 4},
    {K::Label, u"Label2", u"L3dec EXE Path", 240, 480, 1185, 195, 2},
    {K::Button, u"Command2", u"...", 1560, 480, 375, 255, 3},
    {K::TextField, u"Text2", {}, 2160, 480, 2655, 285, 5},
    {K::Picture, u"Picture1", {}, 120, 840, 1125, 2250, 6},
    {K::Label, u"Label3", u"Your Name:", 1440, 1080, 840, 195, 10},
    {K::TextField, u"Text3", {}, 1440, 1320, 2535, 285, 9},
    {K::Label, u"Label4", u"Email:", 1440, 1680, 420, 195, 11},
    {K::TextField, u"Text4", {}, 1440, 1920, 2535, 285, 12},
    {K::Button, u"Command3", u"Save Settings", 1440, 2520, 1215, 375, 7},
    {K::Button, u"Command4", u"Close Without Saving", 3000, 2520, 1815, 375, 8},
};

// In test order: each empty field has its own message.
constexpr struct
{
    const char* field;
    Messages::Sentence message;
} Validation[] = {
    {"Text1", Messages::EncoderPathMissing},
    {"Text2", Messages::DecoderPathMissing},
    {"Text3", Messages::NameMissing},
    {"Text4", Messages::EmailMissing},
};

} // namespace

Form3::Form3(Seams seams, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_seams(seams)
    , m_CommonDialog1{{u"Find L3ENC.EXE"_s, u"exe files|*.exe"_s, u".exe"_s, PromptMode::Open}, {}}
    , m_CommonDialog2{{u"Find L3DEC.EXE"_s, u"exe file|*.exe"_s, u".exe"_s, PromptMode::Open}, {}}
{
    setObjectName(u"Form3"_s);
    setWindowTitle(u"First Run Setup"_s);
    m_controls = buildControls(this, Controls);
    const auto click = [this](const char* name, void (Form3::*handler)()) {
        connect(qobject_cast<QAbstractButton*>(m_controls.value(QString::fromLatin1(name))), &QAbstractButton::clicked,
                this, handler);
    };
    click("Command1", &Form3::Command1_Click);
    click("Command2", &Form3::Command2_Click);
    click("Command3", &Form3::Command3_Click);
    click("Command4", &Form3::Command4_Click);
    // A typed, pasted or dropped path is the choice, so what is saved is what the field shows.
    const auto follow = [this](const char* field, Prompt& prompt) {
        auto* edit = qobject_cast<QLineEdit*>(m_controls.value(QString::fromLatin1(field)));
        // The field's text, not the signal's: an edit made one line has already replaced the text it reports.
        connect(edit, &QLineEdit::textChanged, this, [&prompt, edit] { prompt.choice = choiceFromText(edit->text()); });
        takeEditsAsOneLine(edit);
    };
    follow("Text1", m_CommonDialog1);
    follow("Text2", m_CommonDialog2);
    for (const char* field : {"Text1", "Text2"})
        m_controls.value(QString::fromLatin1(field))->installEventFilter(this);
    setFixedSize(pixels(5010), pixels(3195));
}

QString Form3::text(const char* field) const
{
    return qobject_cast<QLineEdit*>(m_controls.value(QString::fromLatin1(field)))->text();
}

void Form3::Form_Load()
{
    Q_EMIT closeMainWindow();
}

void Form3::pickProgram(Prompt& prompt, const char* displayField)
{
    // The field shows the prompt's path even after a cancel, which is what it showed before.
    m_seams.prompt.choose(prompt.setup, prompt.choice);
    qobject_cast<QLineEdit*>(m_controls.value(QString::fromLatin1(displayField)))->setText(prompt.choice.FileName);
}

void Form3::Command1_Click()
{
    pickProgram(m_CommonDialog1, "Text1");
}

void Form3::Command2_Click()
{
    pickProgram(m_CommonDialog2, "Text2");
}

void Form3::Command3_Click()
{
    int filled = 0;
    for (const auto& rule : Validation) {
        if (text(rule.field).isEmpty())
            m_seams.messages.show(rule.message.text());
        else
            ++filled;
    }
    if (filled < int(std::size(Validation)))
        return;

    // The paths come from the prompts, which follow their fields.
    const SettingsRecord record{m_CommonDialog1.choice.FileName,
                                m_CommonDialog1.choice.FileTitle,
                                m_CommonDialog2.choice.FileName,
                                m_CommonDialog2.choice.FileTitle,
                                text("Text3"),
                                text("Text4")};
    if (!writeSettings(record)) {
        // Stay open with everything as typed: without the file the main window would send us back here empty.
        m_seams.messages.show(Messages::SettingsWriteFailed.text());
        return;
    }
    Q_EMIT settingsSaved();
}

void Form3::Command4_Click()
{
    Q_EMIT closeRequested();
}

bool Form3::eventFilter(QObject* watched, QEvent* event)
{
    // A program dropped from a file manager is its path, not its URL pasted into what the field held.
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        if (!urls.isEmpty() && urls.first().isLocalFile()) {
            qobject_cast<QLineEdit*>(watched)->setText(urls.first().toLocalFile());
            drop->acceptProposedAction();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form3::closeEvent(QCloseEvent* event)
{
    event->ignore();
    Q_EMIT closeRequested();
}

} // namespace Tolvane
