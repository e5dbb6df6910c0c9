#include "StreamRelay.h"

#include "ToolSupport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace l3 {

namespace {

constexpr std::size_t Chunk = 64 * 1024;

void closeIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

constexpr int Cancelled = -1;

// Waits until fd is ready for `events` (or has hung up): 0, Cancelled when the cancel pipe woke us first, or the
// errno of a failed poll.
int waitFor(int fd, short events, int cancel)
{
    std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{cancel, POLLIN, 0}};
    while (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno != EINTR)
            return errno;
    }
    return fds[1].revents != 0 ? Cancelled : 0;
}

} // namespace

StreamRelay::StreamRelay(int input)
    : m_input(input)
{
    m_kept.reserve(KeptBytes);
}

StreamRelay::~StreamRelay()
{
    stop();
}

void StreamRelay::stop()
{
    if (m_thread.joinable()) {
        const char wake = 0;
        while (write(m_cancel[1], &wake, 1) < 0 && errno == EINTR) { }
        m_thread.join();
    }
    closeIfOpen(m_cancel[0]);
    closeIfOpen(m_cancel[1]);
    closeIfOpen(m_readEnd);
}

int StreamRelay::fromStart()
{
    stop();
    if (m_bytes > static_cast<long long>(m_kept.size()))
        return -1;
    int data[2];
    if (pipe2(m_cancel, O_CLOEXEC) != 0 || pipe2(data, O_CLOEXEC) != 0)
        fail(std::string("cannot make a pipe for the input: ") + std::strerror(errno));
    // Never blocked in a write, so that a cancel always gets through.
    fcntl(data[1], F_SETFL, O_NONBLOCK);
    m_readEnd = data[0];
    m_ended = false;
    m_thread = std::thread(&StreamRelay::run, this, data[1], static_cast<std::size_t>(m_bytes));
    return m_readEnd;
}

std::vector<unsigned char> StreamRelay::start() const
{
    const std::lock_guard lock(m_keptLock);
    return m_kept;
}

std::optional<StreamRelay::End> StreamRelay::end()
{
    if (!m_ended)
        return std::nullopt;
    m_thread.join();
    End end;
    end.bytes = m_bytes;
    end.start = start();
    end.error = m_error;
    return end;
}

bool StreamRelay::forward(int out, const unsigned char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(out, bytes, size);
        if (written < 0) {
            if (errno == EAGAIN) {
                if (waitFor(out, POLLOUT, m_cancel[0]) != 0)
                    return false;
                continue;
            }
            if (errno == EINTR)
                continue;
            return false; // the reader has gone
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void StreamRelay::run(int out, std::size_t replay)
{
    // Only this thread appends to m_kept, so the bytes replayed here stay where they are.
    bool going = forward(out, m_kept.data(), replay);
    std::vector<unsigned char> buffer(Chunk);
    while (going) {
        const int waited = waitFor(m_input, POLLIN, m_cancel[0]);
        if (waited == Cancelled)
            break;
        if (waited != 0) {
            m_error = waited;
            m_ended = true;
            break;
        }
        const ssize_t got = read(m_input, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            m_error = errno;
            m_ended = true;
            break;
        }
        if (got == 0) {
            m_ended = true;
            break;
        }
        {
            const std::lock_guard lock(m_keptLock);
            const std::size_t room = KeptBytes - m_kept.size();
            m_kept.insert(m_kept.end(), buffer.data(), buffer.data() + std::min(room, static_cast<std::size_t>(got)));
        }
        m_bytes += got;
        going = forward(out, buffer.data(), static_cast<std::size_t>(got));
    }
    // m_ended is set before this close, so a reader that has seen end-of-file also sees the end.
    close(out);
}

} // namespace l3
