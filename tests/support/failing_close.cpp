// Preloaded (LD_PRELOAD) into the program to make the close of standard
// output fail as an NFS server or a quota makes it fail at the last moment:
// the descriptor is closed, and close() says EIO. Every other descriptor
// closes as usual.
//
// Where $CRLFHEX_PRELOAD_MARK names a file, the library creates it as it
// is loaded, so that a test can tell a preload that took from one that the
// program ignored (a static build, a sanitizer that must come first, a
// launcher).
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" int close(int fd) {
    const long result = syscall(SYS_close, fd);
    if (fd == 1 && result == 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(result);
}

namespace {

__attribute__((constructor)) void mark_as_loaded() {
    if (const char* mark = std::getenv("CRLFHEX_PRELOAD_MARK"); mark && *mark) {
        const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            syscall(SYS_close, fd);
        }
    }
}

}  // namespace
