// Renders the program's icon as PNG files for the desktop's icon theme: render-icons <folder> <size>...
#include "Art.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <size>...\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString name = folder.filePath(QStringLiteral("tolvane-%1.png").arg(size));
        if (size <= 0 || !Tolvane::tolvaneIconImage(size).save(name)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
    }
    return 0;
}
