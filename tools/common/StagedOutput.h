#pragma once

// Output that appears under its name only when it is whole.

#include <cstddef>
#include <string>

namespace l3 {

// Output staged where nothing can see it and published only by commit(); destroyed uncommitted, it leaves
// nothing behind.
//
// A named output is staged, in order of preference, as an unnamed file beside it (O_TMPFILE, given its
// name with linkat), as a hidden temporary file beside it (renamed into place), or, where neither can be
// made there, as an unnamed file in $TMPDIR copied into the output. A step the file system refuses at
// commit falls through to the next, down to copying into the output in place. A symlink is written
// through to its target.
class StagedOutput
{
public:
    static StagedOutput file(const std::string& path, int inputFd);
    // Staged in $TMPDIR and copied to standard output by commit().
    static StagedOutput standardOutput();
    StagedOutput(StagedOutput&& other) noexcept;
    StagedOutput& operator=(StagedOutput&&) = delete;
    ~StagedOutput();

    int fd() const { return m_fd; }
    const std::string& name() const { return m_name; }
    void write(const void* data, std::size_t size);
    void commit();

private:
    enum class Stage { Unnamed, Named, Elsewhere, StandardOutput };

    StagedOutput() = default;
    bool linkIntoPlace();
    void nameUnnamed();
    bool renameIntoPlace();
    void openTarget();
    void copyInPlace();
    void discard();

    Stage m_stage = Stage::StandardOutput;
    int m_fd = -1;
    int m_targetFd = -1;    // the output itself, opened early when staged elsewhere
    bool m_created = false; // the output did not exist before this run
    std::string m_name;     // for messages
    std::string m_target;   // the file written, symlinks resolved
    std::string m_tempPath; // the named temporary file while there is one
    unsigned m_mode = 0;
};

// Removes a named temporary file when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the run.
void installStagingCleanup();

} // namespace l3
