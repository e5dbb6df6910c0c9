/*
 * Strips line breaks from text the user edits into a line edit and keeps the cursor at the same
 * character.
 */
#include "PathField.h"

#include <QLineEdit>

#include <algorithm>

namespace Tolvane {

void takeEditsAsOneLine(QLineEdit* field)
{
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
        const auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
        if (std::none_of(text.begin(), text.end(), isBreak))
            return;
        const qsizetype cursor = field->cursorPosition();
        // Each break before the cursor moves it back by one: in "a\nb", position 3 becomes 2.
        const qsizetype before = std::count_if(text.begin(), text.begin() + cursor, isBreak);
        QString line = text;
        line.removeIf(isBreak);
        // setText does not emit textEdited, so this handler is not entered again.
        field->setText(line);
        field->setCursorPosition(int(cursor - before));
    });
}

} // namespace Tolvane
