/*
 * Runs FcInit on a thread joined once.
 */
#include "FontWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace Tolvane {

FontWarmUp::FontWarmUp()
    : m_thread([] { FcInit(); })
{
}

FontWarmUp::~FontWarmUp()
{
    wait();
}

void FontWarmUp::wait()
{
    // False after an earlier wait(); joining again would throw.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace Tolvane
