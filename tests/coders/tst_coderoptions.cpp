#include "CoderOptions.h"

#include <QTest>

using namespace Tolvane;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(Tolvane::EncoderOptions)
Q_DECLARE_METATYPE(Tolvane::DecoderOptions)

namespace {

template <std::size_t N>
OptionStates<N> ticking(OptionStates<N> states, std::initializer_list<std::size_t> rows,
                        Qt::CheckState state = Qt::Checked)
{
    for (std::size_t row : rows)
        states.ticks[row] = state;
    return states;
}

template <std::size_t N>
OptionStates<N> none()
{
    OptionStates<N> states;
    states.ticks.fill(Qt::Unchecked);
    return states;
}

const QString P = u"/opt/l3 enc/l3enc.exe"_s;
const QString I = u"/music/in put.wav"_s;
const QString O = u"/music/out.mp3"_s;

QString lead(const QString& input)
{
    return P + u' ' + input + u' ' + O;
}

} // namespace

class TestCoderOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tablesMatchTheirDesign();
    void encoderLine_data();
    void encoderLine();
    void decoderLine_data();
    void decoderLine();
    void commandVector_data();
    void commandVector();
    void outputHeaderRule_data();
    void outputHeaderRule();
};

void TestCoderOptions::tablesMatchTheirDesign()
{
    const EncoderOptions enc = designEncoderOptions();
    QCOMPARE(encoderOptionSuffix(enc), u" -br 112000 -sr 44100"_s);
    QCOMPARE(enc.values[6], u"2"_s); // there, but not used while -tfc is unticked
    QCOMPARE(decoderOptionSuffix(designDecoderOptions()), QString());
    for (const OptionRow& row : DecoderOptionRows)
        QVERIFY(row.switchText.startsWith(u' '));
}

void TestCoderOptions::encoderLine_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<EncoderOptions>("options");
    QTest::addColumn<QString>("line");

    const EncoderOptions design = designEncoderOptions();
    QTest::newRow("design defaults") << I << design << lead(I) + u" -br 112000 -sr 44100"_s;
    QTest::newRow("all ticked: valueless switches stand two blanks apart")
        << I << ticking(design, {0, 1, 2, 3, 4, 5, 6})
        << lead(I) + u" -br 112000 -dm  -hq  -crc  -sr 44100 -tfs  -tfc 2"_s;
    EncoderOptions emptyBitrate = ticking(none<7>(), {0});
    QTest::newRow("empty bitrate leaves a trailing blank") << I << emptyBitrate << lead(I) + u" -br "_s;
    EncoderOptions letters = design;
    letters.values[0] = u" lots of bits "_s;
    QTest::newRow("values go in as typed") << I << letters << lead(I) + u" -br  lots of bits  -sr 44100"_s;
    QTest::newRow("empty input keeps its place") << QString() << design << lead(QString()) + u" -br 112000 -sr 44100"_s;
    QTest::newRow("partially checked is not ticked")
        << I << ticking(design, {0, 1}, Qt::PartiallyChecked) << lead(I) + u" -sr 44100"_s;
}

void TestCoderOptions::encoderLine()
{
    QFETCH(QString, input);
    QFETCH(EncoderOptions, options);
    QFETCH(QString, line);
    EncoderCommandLine.clear();
    QCOMPARE(composeEncoderCommandLine(P, input, O, options), line);
    QCOMPARE(EncoderCommandLine, line);
    QVERIFY(line.endsWith(encoderOptionSuffix(options)));
}

void TestCoderOptions::decoderLine_data()
{
    QTest::addColumn<DecoderOptions>("options");
    QTest::addColumn<QString>("suffix");

    const DecoderOptions design = designDecoderOptions();
    QTest::newRow("nothing ticked") << design << QString();
    QTest::newRow("-sa -ff -wav one blank apart") << ticking(design, {2, 3, 5}) << u" -sa -ff -wav"_s;
    QTest::newRow("empty -fb value") << ticking(design, {0}) << u" -fb "_s;
    DecoderOptions frames = ticking(design, {0, 1, 9, 10, 11});
    frames.values[0] = u"10"_s;
    frames.values[1] = u"x y"_s;
    QTest::newRow("values, then stdin and stdout too") << frames << u" -fb 10 -fn x y -ign -sti -sto"_s;
    QTest::newRow("all twelve") << ticking(design, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
                                << u" -fb  -fn  -sa -ff -snd -wav -aif -aic -h24 -ign -sti -sto"_s;
    QTest::newRow("partially checked is not ticked") << ticking(design, {4}, Qt::PartiallyChecked) << QString();
}

void TestCoderOptions::decoderLine()
{
    QFETCH(DecoderOptions, options);
    QFETCH(QString, suffix);
    const QString line = lead(I) + suffix;
    QCOMPARE(decoderOptionSuffix(options), suffix);
    QCOMPARE(composeDecoderCommandLine(P, I, O, options), line);
    QCOMPARE(DecoderCommandLine, line);
}

void TestCoderOptions::commandVector_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("encoder defaults") << true << I << u"112000"_s
                                      << QStringList{I, O, u"-br"_s, u"112000"_s, u"-sr"_s, u"44100"_s};
    QTest::newRow("a value with a blank splits")
        << true << I << u"112 000"_s << QStringList{I, O, u"-br"_s, u"112"_s, u"000"_s, u"-sr"_s, u"44100"_s};
    QTest::newRow("an empty value gives the switch alone")
        << true << QString() << QString() << QStringList{QString(), O, u"-br"_s, u"-sr"_s, u"44100"_s};
    QTest::newRow("decoder -fb and -wav")
        << false << u"*.mp3"_s << u"5"_s << QStringList{u"*.mp3"_s, O, u"-fb"_s, u"5"_s, u"-wav"_s};
}

void TestCoderOptions::commandVector()
{
    QFETCH(bool, encoder);
    QFETCH(QString, input);
    QFETCH(QString, value);
    QFETCH(QStringList, arguments);

    CommandVector vector;
    if (encoder) {
        EncoderOptions options = designEncoderOptions();
        options.values[0] = value;
        vector = encoderCommandVector(P, input, O, options);
    } else {
        DecoderOptions options = ticking(designDecoderOptions(), {0, 5});
        options.values[0] = value;
        vector = decoderCommandVector(P, input, O, options);
    }
    QCOMPARE(vector.program, P);
    QCOMPARE(vector.arguments, arguments);
}

void TestCoderOptions::outputHeaderRule_data()
{
    QTest::addColumn<QList<int>>("ticked"); // as the click left them
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QList<int>>("after");

    QTest::newRow("-wav over -snd") << QList<int>{4, 5} << 5 << QList<int>{5};
    QTest::newRow("-snd over all the others") << QList<int>{4, 5, 6, 7, 8} << 4 << QList<int>{4};
    QTest::newRow("unticking changes nothing") << QList<int>{4, 6} << 5 << QList<int>{4, 6};
    QTest::newRow("-ign is outside the group") << QList<int>{6, 9} << 9 << QList<int>{6, 9};
    QTest::newRow("-h24 keeps -sti") << QList<int>{4, 8, 10} << 8 << QList<int>{8, 10};
}

void TestCoderOptions::outputHeaderRule()
{
    QFETCH(QList<int>, ticked);
    QFETCH(int, clicked);
    QFETCH(QList<int>, after);

    DecoderOptions options = designDecoderOptions();
    for (int row : ticked)
        options.ticks[row] = Qt::Checked;
    // `ticked` is the state the click left, the clicked box included.
    onOutputHeaderClicked(options, clicked);

    QList<int> got;
    for (int row = 0; row < int(options.ticks.size()); ++row) {
        if (options.ticked(row))
            got += row;
    }
    QCOMPARE(got, after);
}

QTEST_GUILESS_MAIN(TestCoderOptions)
#include "tst_coderoptions.moc"
