#pragma once

// The tools' output file: the shared staging, with the tools' messages, and what a stop signal does.

#include "StagedFile.h"

#include <cstddef>
#include <string>

namespace l3 {

// Output staged where nothing can see it and published only by commit(); destroyed uncommitted, it leaves nothing
// behind. Every failure ends the run with a message (l3::fail).
class OutputFile
{
public:
    static OutputFile file(const std::string& path, int inputFd);
    // Staged in $TMPDIR and copied to standard output by commit().
    static OutputFile standardOutput();

    int fd() const { return m_staged.fd(); }
    const std::string& name() const { return m_name; }
    void write(const void* data, std::size_t size);
    void commit();

private:
    OutputFile(Tolvane::Staging::StagedFile staged, std::string name, bool toStandardOutput);

    Tolvane::Staging::StagedFile m_staged;
    std::string m_name; // for messages
    bool m_toStandardOutput;
};

// SIGINT, SIGTERM, SIGHUP and SIGQUIT remove what is staged and end the run with a last line that says so. A
// signal that was ignored when the tool started (nohup, a background job) stays ignored.
void installStopHandlers();

} // namespace l3
