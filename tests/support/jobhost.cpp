// Plays a Tolvane that ends while its job still runs: starts the program given with the arguments that
// follow it, in the mode TOLVANE_STANDIN_MODE says, and returns at once. With TOLVANE_JOBHOST_STOP set, it
// stops the job first, as a user who quits right after pressing Stop.
#include "JobRunner.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList words = app.arguments().mid(1);
    if (words.size() < 3)
        return 2;
    Tolvane::JobRunner jobs;
    // TOLVANE_JOBHOST_STO: the job's standard output is staged as its output, as with -sto.
    const Tolvane::JobRequest request{Tolvane::CoderKind::Encoder,
                                      words[0],
                                      words.mid(1),
                                      words.join(u' '),
                                      words[1],
                                      words[2],
                                      false,
                                      qEnvironmentVariableIsSet("TOLVANE_JOBHOST_STO")};
    const std::optional<int> id = jobs.start(request);
    if (!id)
        return 1;
    if (qEnvironmentVariableIsSet("TOLVANE_JOBHOST_STOP")) {
        // Once the tool has said how far it got, it is past its own set-up.
        QObject::connect(&jobs, &Tolvane::JobRunner::progressed, &app, [&] {
            if (jobs.job(*id)->output.progress() && jobs.stop(*id))
                app.exit(0);
        });
        QObject::connect(&jobs, &Tolvane::JobRunner::finished, &app, [&] { app.exit(1); });
        if (app.exec() != 0)
            return 1;
    }
    std::printf("started\n");
    return 0;
}
