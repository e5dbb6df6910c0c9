#pragma once

// Input that can be read only once (a pipe, a FIFO, a terminal) reaches libsndfile through a pipe of our own,
// fed by a thread that counts the bytes and keeps the first of them. So the header can be read again once the
// stream has ended, as a file's is read where it lies, and a format that libsndfile refused can be tried again
// from the first byte.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace l3 {

class StreamRelay
{
public:
    // Far more than any header needs, and more than a refused guess at the format can have drawn in.
    static constexpr std::size_t KeptBytes = 1 << 20;

    explicit StreamRelay(int input);
    ~StreamRelay();
    StreamRelay(const StreamRelay&) = delete;
    StreamRelay& operator=(const StreamRelay&) = delete;

    // The read end of a new pipe that yields the stream from its first byte (the previous pipe is closed), or
    // -1 when more than the kept bytes have gone through already.
    int fromStart();

    // The first bytes, as far as they have come.
    std::vector<unsigned char> start() const;

    struct End
    {
        long long bytes = 0; // the whole stream's length
        std::vector<unsigned char> start;
        int error = 0; // errno of a failed read of the input, 0 at its end
    };
    // Once the stream has been read to its end (its pipe gave end-of-file), what it held; empty before.
    std::optional<End> end();

private:
    void stop();
    void run(int out, std::size_t replay);
    bool forward(int out, const unsigned char* bytes, std::size_t size);

    int m_input;
    int m_readEnd = -1;
    int m_cancel[2] = {-1, -1}; // a byte written here stops the thread
    std::thread m_thread;
    mutable std::mutex m_keptLock;
    std::vector<unsigned char> m_kept;
    long long m_bytes = 0; // read from the input; the thread's own until it has ended
    int m_error = 0;
    std::atomic<bool> m_ended{false};
};

} // namespace l3
