// libFuzzer target: any bytes as tolvane.ini. Reading must not crash, hang or leak, and whatever it
// reads must survive a write and a second read unchanged.
#include "SettingsFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Tolvane::SettingsRecord record = Tolvane::parseSettingsText(bytes);
    if (Tolvane::parseSettingsText(Tolvane::formatSettingsLine(record)) != record)
        __builtin_trap();
    return 0;
}
