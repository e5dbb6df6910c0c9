#pragma once

// Progress on standard error, in the one documented form "<tool>: <N>%" (N from 0 to 100), a line at a time.

#include <chrono>

namespace l3 {

class Progress
{
public:
    // A total of 0 or less is unknown (input from a pipe, say): then nothing is printed, and a front end
    // shows the time instead.
    explicit Progress(long long total)
        : m_total(total)
    {
    }

    // Prints a line when the percentage has changed, at most four times a second.
    void update(long long done)
    {
        if (m_total <= 0)
            return;
        const int percent = static_cast<int>(done <= 0 ? 0 : done >= m_total ? 100 : done * 100 / m_total);
        if (percent == m_printed)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (m_printed >= 0 && now < m_next)
            return;
        print(percent);
        m_next = now + Interval;
    }

private:
    static constexpr std::chrono::milliseconds Interval{250};
    void print(int percent);

    long long m_total;
    int m_printed = -1;
    std::chrono::steady_clock::time_point m_next;
};

} // namespace l3
