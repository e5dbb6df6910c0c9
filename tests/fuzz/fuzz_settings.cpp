// libFuzzer target: any bytes as tolvane.ini. Reading must not crash, hang or leak, and whatever it
// reads must survive a write and a second read unchanged. The same bytes also go through the bounded
// file reader, as a real file; the first byte repeats the rest so that files cross the size limit.
#include "SettingsFile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Plain arrays, so the clean-up at exit never meets a destroyed string.
char g_dir[] = "/tmp/fuzz_settings.XXXXXX";
char g_path[sizeof g_dir + 16];

const char* filePath()
{
    static const bool made = [] {
        if (!mkdtemp(g_dir))
            abort();
        snprintf(g_path, sizeof g_path, "%s/tolvane.ini", g_dir);
        atexit([] {
            unlink(g_path);
            rmdir(g_dir);
        });
        return true;
    }();
    (void)made;
    return g_path;
}

void writeFile(const QByteArray& bytes)
{
    const int fd = open(filePath(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, bytes.constData(), size_t(bytes.size())) != ssize_t(bytes.size()))
        abort();
    close(fd);
}

void checkParser(QByteArrayView bytes)
{
    const Tolvane::SettingsRecord record = Tolvane::parseSettingsText(bytes);
    if (Tolvane::parseSettingsText(Tolvane::formatSettingsLine(record)) != record)
        __builtin_trap();
}

// The file reader must agree with the byte checks, and refuse what is too large or holds a NUL.
void checkFileReader(QByteArrayView data)
{
    if (data.isEmpty())
        return;
    const int copies = 1 + (static_cast<unsigned char>(data[0]) & 0x3f) * 4;
    const QByteArray bytes = data.sliced(1).toByteArray().repeated(copies);
    writeFile(bytes);

    Tolvane::SettingsRecord fromFile;
    fromFile.UserName = QStringLiteral("untouched");
    const Tolvane::SettingsRecord before = fromFile;
    const Tolvane::SettingsRead read = Tolvane::readSettingsFile(filePath(), fromFile);
    Tolvane::SettingsRecord fromBytes = before;
    if (read != Tolvane::parseSettingsBytes(bytes, fromBytes) || fromFile != fromBytes)
        __builtin_trap();
    const bool refused = bytes.size() > Tolvane::SettingsSizeLimit || bytes.contains('\0');
    if (refused != (read == Tolvane::SettingsRead::Unreadable))
        __builtin_trap();
    if (refused && fromFile != before)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkParser(bytes);
    checkFileReader(bytes);
    return 0;
}
