#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace Tolvane {

// The 75 x 150 picture beside the buttons of the main and setup windows.
QPixmap tolvanePicture();

// The window icon, drawn at any square size (32 is the window's own). Needs no application object,
// so the build can render the desktop icons with it too.
QImage tolvaneIconImage(int size);
QIcon tolvaneIcon();

} // namespace Tolvane
