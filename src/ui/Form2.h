#pragma once

#include <QWidget>

namespace Tolvane {

// The About window.
class Form2 : public QWidget
{
    Q_OBJECT

public:
    explicit Form2(QWidget* parent = nullptr);

Q_SIGNALS:
    void backRequested(); // "Back to Tolvane", or the window frame
    void exitRequested(); // "Exit"

public Q_SLOTS:
    void Command2_Click();
    void Command1_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace Tolvane
