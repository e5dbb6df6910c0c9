// The yardstick: a Qt program that shows one empty window.
#include "FirstPaint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    FirstPaint probe("Empty");
    QWidget window;
    window.setObjectName(QStringLiteral("Empty"));
    window.resize(444, 340);
    window.show();
    return app.exec();
}
