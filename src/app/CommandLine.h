#pragma once

#include <QString>
#include <QStringList>

namespace Tolvane {

// What the command line asks for. Parsed before the application exists, so --help and --version need
// no display.
struct CommandLine
{
    enum class Action {
        Run,    // open the windows, with `files` as inputs
        Print,  // print `text` to standard output and end with status 0 (--help, --version)
        Fail,   // print `text` to standard error and end with status 2
        Defer,  // an option that may be one of Qt's own: parse again once the application took those
        NoHome, // the menu launcher found no home folder
    };
    Action action = Action::Run;
    QString text;
    QStringList files; // absolute paths
};

// `arguments` begins with the program's name. With `deferUnknown`, an unknown single-dash word option
// (Qt's own, such as -platform) gives Defer instead of Fail.
CommandLine parseCommandLine(const QStringList& arguments, bool deferUnknown);

} // namespace Tolvane
