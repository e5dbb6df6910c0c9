#pragma once

class QLineEdit;

namespace Tolvane {

// A path pasted or dropped as text loses its line breaks. A path copied as a whole line (a terminal's triple
// click) ends in one, which the field does not show; kept, it would make what runs another path than the one
// shown. A path set by a prompt is left as it is.
void takeEditsAsOneLine(QLineEdit* field);

} // namespace Tolvane
