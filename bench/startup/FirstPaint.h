#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <ctime>

// Prints the monotonic clock when the window named `name` is first painted, then ends the process. A
// message box painted first ends it too: a load step that shows one has the user's eyes there.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(const char* name)
        : m_name(QString::fromLatin1(name))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_done && event->type() == QEvent::Paint
            && (watched->objectName() == m_name || watched->inherits("QMessageBox"))) {
            m_done = true;
            // Once this paint has been delivered and flushed.
            QTimer::singleShot(0, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("%lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    QString m_name;
    bool m_done = false;
};
