#include "core/work_dir_lock.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/errors.hpp"

namespace kesmor {

void lockWorkDir() {
    // Kept open on purpose: the descriptor holds the lock until the process ends, past the
    // guard's last write of ReturnMsg.txt.
    static int fd = -1;
    if (fd >= 0) return;
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        throw RunError(std::string("The working directory cannot be opened: ") +
                       std::strerror(errno) + ".");
    if (::flock(dir, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(dir);
        if (error == EWOULDBLOCK) throw RunInProgress();
        throw RunError(std::string("The working directory cannot be locked: ") +
                       std::strerror(error) + ".");
    }
    fd = dir;
}

}  // namespace kesmor
