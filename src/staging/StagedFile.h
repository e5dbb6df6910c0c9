#pragma once

// An output file that appears under its name only when it is whole, with one set of rules for everyone who
// writes one: Tolvane for a tool's standard output, and the companion coders for their output files.

#include <string>
#include <sys/types.h>

namespace Tolvane::Staging {

enum class Problem {
    None,
    SameAsInput, // the output is the input file, by another name
    Folder,      // the output is a folder
    LinkLoop,    // the output is a loop of symbolic links
    NotWritable, // an existing output the user may not write
    Create,      // nothing could be made to write into
    Write,       // writing or flushing the staged bytes failed
    Publish,     // the finished file could not be put in place; nothing was left behind
};

struct Error
{
    Problem problem = Problem::None;
    int code = 0; // the errno behind it, 0 where the problem says it all
};

// Steps a test can make the file system refuse, as one that lacks them would.
enum Refuse : unsigned { RefuseTmpfile = 1, RefuseTemp = 2, RefuseLink = 4, RefuseRename = 8 };
// "tmpfile,link" and the like.
unsigned refusedSteps(const char* list);

struct Options
{
    int inputFd = -1;      // the input, when it is open: an output that is the same file is refused
    std::string inputPath; // else the input's path, for the same check
    unsigned refused = 0;  // Refuse flags
    // The one staging of a process that a signal handler may clean up (removeTrackedLeftovers).
    bool trackForSignals = false;
};

// The rules: an output that is the input (same device and inode, through links and "..") is refused; a symbolic
// link is written through to its target; an existing file keeps its mode, its owner where we may keep it, and
// its hard links (such a file is overwritten in place once the new bytes are whole); a file that is not a
// regular file (a device, a FIFO) is written directly; an output that is a folder is refused. The staged file
// is, in order of preference, unnamed beside the output (O_TMPFILE, then linkat), a hidden temporary file beside
// it (then rename; a long name is shortened in the temporary name only), or, where neither can be made there,
// unnamed in $TMPDIR and copied into the output at the end. Whatever fails, nothing is left behind.
class StagedFile
{
public:
    static StagedFile create(const std::string& path, const Options& options = {});
    // An unnamed file in $TMPDIR, for output that goes elsewhere at the end (copyTo).
    static StagedFile anonymous(const Options& options = {});

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile(); // discards what was not committed

    bool ok() const { return m_error.problem == Problem::None; }
    const Error& error() const { return m_error; }
    int fd() const { return m_fd; }
    const std::string& target() const { return m_target; } // the file written, links resolved

    // Puts the file in place. On failure error() says why, and nothing staged is left.
    bool commit();
    // Copies what was staged into `fd` (anonymous staging).
    bool copyTo(int fd);
    void discard();
    // Leaves what is staged under a hidden name beside the output, for a writer that goes on without us;
    // returns that name, or nothing where it cannot be named there.
    std::string abandon();

private:
    enum class Stage { None, Unnamed, Named, InPlace, Direct, Anonymous };

    StagedFile() = default;
    bool fail(Problem problem, int code);
    bool stageInPlace(bool besideFirst);
    bool openTarget();
    bool linkIntoPlace();
    int nameUnnamed();
    bool copyInPlace();
    void keepMode(int fd) const;
    void reset();

    Stage m_stage = Stage::None;
    Error m_error;
    int m_fd = -1;
    int m_targetFd = -1;    // the output itself, opened at once where it is written in place
    bool m_created = false; // the output did not exist before and was made by us
    bool m_track = false;
    unsigned m_refused = 0;
    bool m_existing = false; // an existing regular output is replaced: its mode and owner carry over
    mode_t m_mode = 0;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    std::string m_target;
    std::string m_tempPath; // the named temporary file while there is one
};

// For a signal handler that ends the run (async-signal-safe): removes the tracked staging's named temporary
// file, or the output it made for itself.
void removeTrackedLeftovers() noexcept;
// True while the tracked staging writes into an existing output, or copies out, so that a stop now leaves
// that incomplete (async-signal-safe).
bool trackedIsWritingOut() noexcept;

} // namespace Tolvane::Staging
