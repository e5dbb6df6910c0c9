/*
 * Works out from paths which coder takes a file, where its output goes, which of several files can
 * be used, and where file prompts open. The functions share no state: sortFiles() gets each kind
 * from panelFor(), and derivedOutput() chooses an extension by such a kind. Only sortFiles() and
 * the choice of the first folder look at the disk; the other functions here work on text, so their
 * paths need not exist.
 */
#include "Inputs.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Tolvane {

using namespace Qt::StringLiterals;

std::optional<CoderKind> panelFor(const QString& path)
{
    // Only what follows the last dot counts, in either case: "a.mp3.WAV" goes to the encoder.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"wav"_s || suffix == u"aif"_s || suffix == u"au"_s || suffix == u"raw"_s)
        return CoderKind::Encoder;
    if (suffix == u"mp3"_s)
        return CoderKind::Decoder;
    return std::nullopt;
}

FileChoice choiceFromText(const QString& text)
{
    return {text, QFileInfo(text).fileName()};
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    // For "/a.wav" the slash is at 0, and left(0) would be empty, which means no folder.
    return slash == 0 ? u"/"_s : path.left(slash);
}

QString derivedOutput(CoderKind kind, const QString& input, const OptionStates& options)
{
    if (input.isEmpty())
        return {};
    QString extension = u".mp3"_s;
    if (kind == CoderKind::Decoder) {
        const QStringView header = tickedHeaderExtension(options);
        extension = header.isEmpty() ? u".raw"_s : header.toString();
    }
    // The folder exactly as the input gives it, so a relative input gives a relative output.
    const QString name = QFileInfo(input).fileName();
    // For the encoder, "music/take.one.wav" splits into "music/" and "take.one", which gives
    // "music/take.one.mp3".
    return input.left(input.size() - name.size()) + QFileInfo(name).completeBaseName() + extension;
}

SortedFiles sortFiles(const QStringList& paths)
{
    SortedFiles sorted;
    for (const QString& path : paths) {
        const std::optional<CoderKind> kind = panelFor(path);
        // A folder named "x.wav" has a kind but is no file, so it is refused.
        if (kind && QFileInfo(path).isFile())
            sorted.inputs.append({*kind, path});
        else
            sorted.refused.append(path);
    }
    return sorted;
}

QString shownName(const QString& name)
{
    QString clean;
    clean.reserve(name.size() + 2);
    for (const QChar c : name) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            clean += c;
    }
    return QChar(0x2068) + clean + QChar(0x2069);
}

namespace {

bool sameFolder(const QString& a, const QString& b)
{
    const QString canonical = QFileInfo(a).canonicalFilePath();
    // A path that does not exist has an empty canonical path; two such paths must not count as one
    // folder.
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

} // namespace

QString firstFolder(const QString& current, const QString& dataFolder, const QString& music, const QString& home)
{
    if (!sameFolder(current, dataFolder))
        return current;
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return home;
}

QString firstFolder()
{
    // The launcher's own rule: XDG_DATA_HOME when it is absolute, else ~/.local/share.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset variable reads as empty, which is not absolute either.
    if (!QDir::isAbsolutePath(data))
        data = QDir::homePath() + u"/.local/share"_s;
    return firstFolder(QDir::currentPath(), data + u"/tolvane"_s,
                       QStandardPaths::writableLocation(QStandardPaths::MusicLocation), QDir::homePath());
}

} // namespace Tolvane
