// Sends three desktop notifications the way the program does, prints the longest time one notify call
// took in microseconds, then runs the event loop a moment so any answer or error is handled.
#include "DesktopNotifier.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Tolvane::DesktopNotifier notifier;
    qint64 longest = 0;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        notifier.notify(QStringLiteral("Tolvane probe"), QString::number(i));
        longest = qMax(longest, timer.nsecsElapsed() / 1000);
    }
    std::printf("%lld\n", static_cast<long long>(longest));
    std::fflush(stdout);
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    return app.exec();
}
