#pragma once

// libsndfile handles shared by the two tools.

#include <sndfile.h>

#include <memory>

namespace l3 {

struct SndfileCloser
{
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

// Opens a sound file on a copy of fd, as libsndfile may close the descriptor it is given when it fails.
// Null when libsndfile refuses; sf_strerror(nullptr) says why.
Sndfile openSndfileCopy(int fd, int mode, SF_INFO& info);

} // namespace l3
