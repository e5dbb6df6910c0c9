#pragma once

#include <QFont>

class QApplication;

namespace Tolvane {

// The narrow sans the fixed layouts were measured with, every property of it fixed, so that a font a platform
// theme sets fills in nothing.
QFont layoutFont();

// Style and font the fixed layouts were measured with: every caption fits its control.
void applyAppearance(QApplication& app);

} // namespace Tolvane
