#include "DetachedLauncher.h"

#include <QProcess>

namespace Tolvane {

bool DetachedLauncher::start(const QString& program, const QStringList& arguments)
{
    // An empty program would make QProcess look for one on PATH named after nothing; refuse it plainly.
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // The tool gets nothing but its command line; its output goes where ours goes.
    process.setStandardInputFile(QProcess::nullDevice());
    // Detached: QProcess forks twice and starts a new session, so no zombie is left and
    // the tool never shares our terminal's job control.
    return process.startDetached();
}

} // namespace Tolvane
