#pragma once

// Output that appears under its name only when it is whole.

#include <cstddef>
#include <string>

namespace l3 {

// Output written to a temporary file and published only by commit(): renamed over the named file, or
// copied to standard output. Destroyed uncommitted, it leaves nothing behind.
class StagedOutput
{
public:
    static StagedOutput file(const std::string& path, int inputFd);
    static StagedOutput standardOutput();
    StagedOutput(StagedOutput&& other) noexcept;
    StagedOutput& operator=(StagedOutput&&) = delete;
    ~StagedOutput();

    int fd() const { return m_fd; }
    const std::string& name() const { return m_name; }
    void write(const void* data, std::size_t size);
    void commit();

private:
    StagedOutput() = default;
    void discard();

    int m_fd = -1;
    std::string m_name;     // for messages
    std::string m_target;   // empty for standard output
    std::string m_tempPath; // empty once renamed or for standard output
    unsigned m_mode = 0;
};

// Removes a named temporary file when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the run.
void installStagingCleanup();

} // namespace l3
