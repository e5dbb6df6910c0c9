#pragma once

class QApplication;

namespace Tolvane {

// Style and font the fixed layouts were measured with: every caption fits its control.
void applyAppearance(QApplication& app);

} // namespace Tolvane
