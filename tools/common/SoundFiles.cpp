/*
 * Opens a libsndfile handle on a duplicate descriptor that the handle closes itself, so the
 * caller's own stays open.
 */
#include "SoundFiles.h"

#include "ToolSupport.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace l3 {

Sndfile openSndfileCopy(int fd, int mode, SF_INFO& info)
{
    const int copy = dup(fd);
    if (copy < 0)
        fail(std::string("cannot open a sound file: ") + std::strerror(errno));
    return Sndfile(sf_open_fd(copy, mode, &info, SF_TRUE));
}

} // namespace l3
