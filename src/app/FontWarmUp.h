#pragma once

#include <thread>

namespace Tolvane {

// Reads the font configuration on a second thread while the display connection is being set up.
// Parsing it is the largest single cost of showing the first window, and nothing else needs that core.
class FontWarmUp
{
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Call before the first text is measured, so the font database starts from the finished configuration.
    void wait();

private:
    std::thread m_thread;
};

} // namespace Tolvane
