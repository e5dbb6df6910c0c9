#include "Progress.h"

#include "ToolSupport.h"

#include <cstdio>

namespace l3 {

void Progress::print(int percent)
{
    // A reader that has gone away (EPIPE, SIGPIPE being ignored) costs nothing but this line.
    std::fprintf(stderr, "%s: %d%%\n", toolName(), percent);
    m_printed = percent;
}

} // namespace l3
