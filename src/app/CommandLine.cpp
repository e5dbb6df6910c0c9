/*
 * Turns the argument list into one action for the caller and neither prints nor exits itself. A
 * parse error is settled first, then help, version and the launcher's option, and files last, so
 * "--version missing.wav" prints the version without looking at the file. Error texts go through
 * one helper that cleans them.
 */
#include "CommandLine.h"

#include "Messages.h"
#include "Version.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace Tolvane {

using namespace Qt::StringLiterals;

namespace {

// Qt's own options are single-dash words; ours are never.
bool maybeQtOption(const QStringList& arguments)
{
    for (const QString& argument : arguments.mid(1)) {
        if (argument == u"--"_s)
            break;
        // "-platform" matches; "-", "-x" and "--bogus" do not. Whatever follows "--" is a file
        // name, even with a dash.
        if (argument.size() > 2 && argument.startsWith(u'-') && argument[1] != u'-')
            return true;
    }
    return false;
}

// An error must stay one line, whatever the arguments held.
CommandLine failure(QString text)
{
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    }
    return {CommandLine::Action::Fail, text, {}};
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments, bool deferUnknown)
{
    QCommandLineParser parser;
    // "-bogus" is one unknown option, not five unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(u"Tolvane starts command-line MP3 encoders and decoders with the options "
                                     u"ticked in its windows."_s);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption noHome(u"no-home"_s);
    noHome.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(noHome);
    parser.addPositionalArgument(
        u"files"_s, u"Sound files to open: .wav, .aif, .au or .raw to encode, .mp3 to decode."_s, u"[FILE...]"_s);

    if (!parser.parse(arguments)) {
        // Any parse error is put off while such a word is present: "--bogus -platform xcb" fails
        // only in the second parse, made with deferUnknown false.
        if (deferUnknown && maybeQtOption(arguments))
            return {CommandLine::Action::Defer, {}, {}};
        return failure(u"tolvane: "_s + parser.errorText());
    }
    // addHelpOption() also registers --help-all but returns only the --help option, so the other
    // is asked for by name.
    if (parser.isSet(help) || parser.isSet(u"help-all"_s)) {
        // The parser names the program by how it was started, or not at all without an application object.
        QString text = parser.helpText();
        // In "Usage: ./tolvane [options]" from is 7 and to is 16, so the nine characters between
        // are replaced. If " [options]" is not found, to is -1 and the text stays.
        const qsizetype from = text.indexOf(u' ') + 1, to = text.indexOf(u" [options]"_s);
        if (text.startsWith(u"Usage: "_s) && to > from)
            text.replace(from, to - from, u"tolvane"_s);
        return {CommandLine::Action::Print, text, {}};
    }
    // The text brings its own newline, as Print output is written unchanged.
    if (parser.isSet(version))
        return {CommandLine::Action::Print, u"tolvane " TOLVANE_VERSION "\n"_s, {}};
    if (parser.isSet(noHome))
        return {CommandLine::Action::NoHome, {}, {}};

    QStringList files;
    for (const QString& argument : parser.positionalArguments()) {
        const QFileInfo file(argument);
        // Also false for a folder. One bad name fails the whole command line, so no partial list
        // is returned.
        if (!file.isFile())
            return failure(Messages::NotAFile.text().arg(argument));
        files.append(file.absoluteFilePath());
    }
    return {CommandLine::Action::Run, {}, files};
}

} // namespace Tolvane
