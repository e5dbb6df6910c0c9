/*
 * Checks how a coder kind and its option states become a command, and how ticking one output
 * header box clears the others. Tests start from designOptions() and change ticks or value texts
 * by name, so a row states only its difference from the design. A composed command is compared in
 * two forms: the displayed line, where each blank counts, and the argument list the tool gets.
 * composition() also overwrites the shared EncoderCommandLine and DecoderCommandLine, so it resets
 * both before checking them.
 */
#include "CoderOptions.h"

#include <QTest>

using namespace Tolvane;
using namespace Qt::StringLiterals;

// The macro specialises a Qt template, so it stands at global scope with the full type name. It
// lets the type be a column of a QTest data table.
Q_DECLARE_METATYPE(Tolvane::CoderKind)
Q_DECLARE_METATYPE(Tolvane::OptionStates)

namespace {

constexpr CoderKind Enc = CoderKind::Encoder;
constexpr CoderKind Dec = CoderKind::Decoder;

// The design state with the named boxes set to `state`, and value fields as given.
OptionStates with(CoderKind kind, std::initializer_list<const char*> boxes, Qt::CheckState state = Qt::Checked,
                  std::initializer_list<std::pair<const char*, QString>> values = {})
{
    OptionStates states = designOptions(kind);
    // Boxes that are not named keep their design state: with(Enc, {"Check2"}) still has -br and
    // -sr ticked.
    for (const char* box : boxes)
        states.ticks[optionRow(kind, QString::fromLatin1(box))] = state;
    for (const auto& [box, text] : values) {
        // A value is named by its text field, which optionRow() is not asked for here, so the rows
        // are searched. Rows, ticks and values share one index. A field name that no row has
        // changes nothing.
        const std::span<const OptionRow> rows = optionRows(kind);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].valueField == QString::fromLatin1(box))
                states.values[qsizetype(i)] = text;
        }
    }
    return states;
}

OptionStates nothingTicked(CoderKind kind)
{
    OptionStates states = designOptions(kind);
    // Only the ticks are cleared; the value texts stay as designed.
    states.ticks.fill(Qt::Unchecked);
    return states;
}

const QString P = u"/opt/l3 enc/l3enc.exe"_s;
const QString I = u"/music/in put.wav"_s;
const QString O = u"/music/out.mp3"_s;

} // namespace

class TestCoderOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tablesMatchTheirDesign();
    void composition_data();
    void composition();
    void outputHeaderRule_data();
    void outputHeaderRule();
};

void TestCoderOptions::tablesMatchTheirDesign()
{
    QCOMPARE(composeCommand(Enc, P, I, O, designOptions(Enc)).line(),
             P + u' ' + I + u' ' + O + u" -br 112000 -sr 44100"_s);
    QCOMPARE(designOptions(Enc).values[optionRow(Enc, u"Check7")], u"2"_s); // there, but unused while -tfc is unticked
    QCOMPARE(composeCommand(Dec, P, I, O, designOptions(Dec)).line(), P + u' ' + I + u' ' + O);

    // Box and extension are joined in table order, so a moved row fails the comparison as well as
    // a changed one.
    QStringList headers;
    for (const OptionRow& row : DecoderOptionRows) {
        if (!row.headerExtension.isEmpty())
            headers += row.box.toString() + u"="_s + row.headerExtension.toString();
    }
    QCOMPARE(headers, (QStringList{u"Check12=.snd"_s, u"Check13=.wav"_s, u"Check14=.aif"_s, u"Check15=.aic"_s,
                                   u"Check16=.h24"_s}));
    for (const OptionRow& row : EncoderOptionRows)
        QVERIFY(row.headerExtension.isEmpty());
}

void TestCoderOptions::composition_data()
{
    QTest::addColumn<CoderKind>("kind");
    QTest::addColumn<QString>("input");
    QTest::addColumn<OptionStates>("options");
    QTest::addColumn<QString>("suffix");       // what the displayed line has after the output
    QTest::addColumn<QStringList>("switches"); // what the tool gets after the output

    const QStringList designSwitches{u"-br"_s, u"112000"_s, u"-sr"_s, u"44100"_s};
    QTest::newRow("encoder design defaults")
        << Enc << I << designOptions(Enc) << u" -br 112000 -sr 44100"_s << designSwitches;
    // Each valueless encoder switch brings a blank on both sides, so " -dm " followed by " -hq "
    // gives two blanks in the line. The argument list has no empty word for them.
    QTest::newRow("all seven: valueless switches stand two blanks apart")
        << Enc << I << with(Enc, {"Check1", "Check2", "Check3", "Check4", "Check5", "Check6", "Check7"})
        << u" -br 112000 -dm  -hq  -crc  -sr 44100 -tfs  -tfc 2"_s
        << QStringList{u"-br"_s, u"112000"_s, u"-dm"_s,  u"-hq"_s,  u"-crc"_s,
                       u"-sr"_s, u"44100"_s,  u"-tfs"_s, u"-tfc"_s, u"2"_s};
    QTest::newRow("an empty bitrate leaves a trailing blank and no word")
        << Enc << I << with(Enc, {"Check5"}, Qt::Unchecked, {{"Text3", QString()}}) << u" -br "_s
        << QStringList{u"-br"_s};
    // The value's own outer blanks add to those of the line, giving two after -br and two before
    // -sr. In the arguments, runs of blanks count as one separator, so the value becomes three
    // words.
    QTest::newRow("values go in as typed, and split at blanks")
        << Enc << I << with(Enc, {}, Qt::Checked, {{"Text3", u" lots of  bits "_s}})
        << u" -br  lots of  bits  -sr 44100"_s
        << QStringList{u"-br"_s, u"lots"_s, u"of"_s, u"bits"_s, u"-sr"_s, u"44100"_s};
    QTest::newRow("a tab in a value stays inside its word")
        << Enc << I << with(Enc, {}, Qt::Checked, {{"Text4", u"44\t100"_s}}) << u" -br 112000 -sr 44\t100"_s
        << QStringList{u"-br"_s, u"112000"_s, u"-sr"_s, u"44\t100"_s};
    // The line then has two blanks between program and output. The argument list still begins with
    // an empty string, which keeps the output in second place.
    QTest::newRow("an empty input keeps its place")
        << Enc << QString() << designOptions(Enc) << u" -br 112000 -sr 44100"_s << designSwitches;
    // The design ticks -br and -sr. Here the partial state takes -br away, and only -sr, which was
    // not named, remains.
    QTest::newRow("partially checked is not ticked")
        << Enc << I << with(Enc, {"Check1", "Check2"}, Qt::PartiallyChecked) << u" -sr 44100"_s
        << QStringList{u"-sr"_s, u"44100"_s};

    QTest::newRow("decoder, nothing ticked") << Dec << I << designOptions(Dec) << QString() << QStringList{};
    QTest::newRow("-sa -ff -wav one blank apart") << Dec << I << with(Dec, {"Check10", "Check11", "Check13"})
                                                  << u" -sa -ff -wav"_s << QStringList{u"-sa"_s, u"-ff"_s, u"-wav"_s};
    QTest::newRow("an empty -fb value") << Dec << I << with(Dec, {"Check8"}) << u" -fb "_s << QStringList{u"-fb"_s};
    // The value "x y" reaches the tool as two arguments after -fn, since values are not quoted.
    QTest::newRow("values, then -ign, -sti and -sto")
        << Dec << I
        << with(Dec, {"Check8", "Check9", "Check17", "Check18", "Check19"}, Qt::Checked,
                {{"Text10", u"10"_s}, {"Text11", u"x y"_s}})
        << u" -fb 10 -fn x y -ign -sti -sto"_s
        << QStringList{u"-fb"_s, u"10"_s, u"-fn"_s, u"x"_s, u"y"_s, u"-ign"_s, u"-sti"_s, u"-sto"_s};
    // All five header switches appear together here: composing does not make them exclusive, that
    // is the work of onOutputHeaderClicked(). The empty -fb and -fn values leave the double
    // blanks.
    OptionStates all = nothingTicked(Dec);
    all.ticks.fill(Qt::Checked);
    QTest::newRow("all twelve") << Dec << u"*.mp3"_s << all
                                << u" -fb  -fn  -sa -ff -snd -wav -aif -aic -h24 -ign -sti -sto"_s
                                << QStringList{u"-fb"_s,  u"-fn"_s,  u"-sa"_s,  u"-ff"_s,  u"-snd"_s, u"-wav"_s,
                                               u"-aif"_s, u"-aic"_s, u"-h24"_s, u"-ign"_s, u"-sti"_s, u"-sto"_s};
}

void TestCoderOptions::composition()
{
    QFETCH(CoderKind, kind);
    QFETCH(QString, input);
    QFETCH(OptionStates, options);
    QFETCH(QString, suffix);
    QFETCH(QStringList, switches);

    const QString line = P + u' ' + input + u' ' + O + suffix;
    const Command command = composeCommand(kind, P, input, O, options);
    QCOMPARE(command.line(), line);
    // The paths stay whole, blanks and all; only the switch texts and values split.
    QCOMPARE(command.program(), P);
    QCOMPARE(command.arguments(), QStringList({input, O}) + switches);

    // The composed line is also the one stored for its kind, and only there.
    EncoderCommandLine = DecoderCommandLine = u"untouched"_s;
    QCOMPARE(composeCommandLine(kind, P, input, O, options), line);
    // Both stored lines held the same marker before the call, so a line stored under the wrong
    // kind shows up in one of these two checks.
    QCOMPARE(kind == Enc ? EncoderCommandLine : DecoderCommandLine, line);
    QCOMPARE(kind == Enc ? DecoderCommandLine : EncoderCommandLine, u"untouched"_s);
}

// The clicked box is listed in "ticked" if the click ticked it, and missing if the click unticked
// it.
void TestCoderOptions::outputHeaderRule_data()
{
    QTest::addColumn<QStringList>("ticked"); // as the click left them
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("-wav over -snd") << QStringList{u"Check12"_s, u"Check13"_s} << u"Check13"_s
                                    << QStringList{u"Check13"_s};
    QTest::newRow("-snd over all the others")
        << QStringList{u"Check12"_s, u"Check13"_s, u"Check14"_s, u"Check15"_s, u"Check16"_s} << u"Check12"_s
        << QStringList{u"Check12"_s};
    QTest::newRow("-h24 over -aic") << QStringList{u"Check15"_s, u"Check16"_s} << u"Check16"_s
                                    << QStringList{u"Check16"_s};
    // Check13 is not in the list, so this click was an untick. Check12 and Check14 then both stay,
    // although ticking either would clear the other.
    QTest::newRow("unticking changes nothing")
        << QStringList{u"Check12"_s, u"Check14"_s} << u"Check13"_s << QStringList{u"Check12"_s, u"Check14"_s};
    QTest::newRow("-ign is outside the group")
        << QStringList{u"Check14"_s, u"Check17"_s} << u"Check17"_s << QStringList{u"Check14"_s, u"Check17"_s};
    QTest::newRow("-h24 keeps -sti") << QStringList{u"Check12"_s, u"Check16"_s, u"Check18"_s} << u"Check16"_s
                                     << QStringList{u"Check16"_s, u"Check18"_s};
}

void TestCoderOptions::outputHeaderRule()
{
    QFETCH(QStringList, ticked);
    QFETCH(QString, clicked);
    QFETCH(QStringList, after);

    // The decoder design has nothing ticked, so the row's list is the whole state before the call.
    OptionStates options = designOptions(Dec);
    for (const QString& box : ticked)
        options.ticks[optionRow(Dec, box)] = Qt::Checked;
    onOutputHeaderClicked(options, optionRow(Dec, clicked));

    // The boxes are gathered in table order, so the "after" column must list them in that order
    // too.
    QStringList got;
    for (const OptionRow& row : DecoderOptionRows) {
        if (options.ticked(optionRow(Dec, row.box)))
            got += row.box.toString();
    }
    QCOMPARE(got, after);
}

QTEST_GUILESS_MAIN(TestCoderOptions)
#include "tst_coderoptions.moc"
