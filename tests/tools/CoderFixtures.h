#pragma once

// Fixtures of the companion coder tests: tones made on the spot, files written and read back through
// libsndfile, MP3 made with libmp3lame, and libmpg123 as the reference decoder.

#include "FileBytes.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

QString l3encPath();
QString l3decPath();

// A sine per channel (440 Hz left, 660 Hz right) at half scale, interleaved.
std::vector<short> sineTone(int rate, int channels, double seconds);

// A sound file through libsndfile; `format` is an SF_FORMAT_* combination.
void writeSound(const QString& path, int format, int rate, int channels, const std::vector<short>& samples);

QByteArray pcmBytes(const std::vector<short>& samples, bool bigEndian);

struct Sound
{
    int format = 0;
    int rate = 0;
    int channels = 0;
    std::vector<short> samples;
};
Sound readSound(const QString& path);

// A CBR MP3 with an Info frame, straight from libmp3lame.
QByteArray encodeMp3(const std::vector<short>& samples, int rate, int channels, int kbps, bool freeFormat = false);

struct FrameInfo
{
    int bitrate = 0; // kbit/s, 0 for free format
    bool mono = false;
    bool crc = false;
    qint64 offset = 0; // where the frame starts in the stream
    qint64 size = 0;
};

// libmpg123's reading of a stream: 16-bit, gapless, as its defaults have it.
struct Decoded
{
    bool ok = false;
    long rate = 0;
    int channels = 0;
    int samplesPerFrame = 0;
    std::vector<short> samples;
    QList<FrameInfo> frames;
};
Decoded decodeMp3(const QByteArray& stream);

std::vector<short> littleEndianSamples(const QByteArray& bytes);

// Normalised correlation of one channel of two interleaved signals, over the shorter length.
double correlation(const std::vector<short>& a, const std::vector<short>& b, int channels, int channel);

struct ToolRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs a tool to its end, optionally writing `input` to its standard input (closed either way).
ToolRun runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {});

// Where a tool reads its input from: the file itself, a pipe on its standard input (named /dev/stdin), or a FIFO
// that another process fills, as `sox … | tool /dev/stdin …` and `sox … > fifo & tool fifo …` do.
enum class InputSource { File, Pipe, Fifo };
// Runs a tool whose first argument is the input: `file`, a file in the current folder, given as `source` says.
ToolRun runToolFrom(InputSource source, const QString& program, const QString& file, const QStringList& rest);

// The size of the largest regular file in one of `folders` that process `pid` holds open, named or not, or
// -1: how far a running tool has got with its staged output.
qint64 largestOpenFile(qint64 pid, const QStringList& folders);

// Every file in a directory, hidden ones included, with its bytes.
QMap<QString, QByteArray> folderContents(const QString& dir);
