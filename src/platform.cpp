#include "platform.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace crlfhex {

#ifdef _WIN32

int open_input(const char* name, int& error) {
    int fd = _open(name, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        error = errno;
        // Windows refuses a directory with "Permission denied"; say what it is.
        struct _stat64 info;
        if (error == EACCES && _stat64(name, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR) {
            error = EISDIR;
        }
        return -1;
    }
    return fd;
}

void close_input(int fd) {
    _close(fd);
}

long long input_size(int fd, std::size_t& block_size) {
    block_size = 0;
    struct _stat64 info;
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        return -1;
    }
    return info.st_size;
}

std::ptrdiff_t read_descriptor(void* context, char* data, std::size_t size) {
    unsigned count = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    return _read(*static_cast<int*>(context), data, count);
}

std::ptrdiff_t write_descriptor(void* context, const char* data, std::size_t size) {
    unsigned count = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    // The C runtime knows no errno for a pipe whose reader has gone and says
    // EINVAL; the system's own error tells that case apart. Windows says
    // ERROR_NO_DATA or ERROR_BROKEN_PIPE, wine ERROR_PIPE_NOT_CONNECTED.
    // Cleared first, so that only this write's error counts.
    SetLastError(ERROR_SUCCESS);
    int written = _write(*static_cast<int*>(context), data, count);
    if (written < 0 && errno == EINVAL) {
        DWORD cause = GetLastError();
        if (cause == ERROR_NO_DATA || cause == ERROR_BROKEN_PIPE ||
            cause == ERROR_PIPE_NOT_CONNECTED) {
            errno = EPIPE;
        }
    }
    return written;
}

void prepare_standard_output() {
    _setmode(standard_output, _O_BINARY);
}

#else

int open_input(const char* name, int& error) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // open() accepts a directory on POSIX systems; its first read would fail.
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        error = EISDIR;
        return -1;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return fd;
}

void close_input(int fd) {
    close(fd);
}

long long input_size(int fd, std::size_t& block_size) {
    block_size = 0;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    if (info.st_blksize > 0) {
        block_size = static_cast<std::size_t>(info.st_blksize);
    }
    return info.st_size;
}

std::ptrdiff_t read_descriptor(void* context, char* data, std::size_t size) {
    return read(*static_cast<int*>(context), data, size);
}

std::ptrdiff_t write_descriptor(void* context, const char* data, std::size_t size) {
    return write(*static_cast<int*>(context), data, size);
}

void prepare_standard_output() {
#ifdef F_SETPIPE_SZ
    // Fails harmlessly when standard output is not a pipe or the size is
    // above what an unprivileged process may ask for.
    fcntl(standard_output, F_SETPIPE_SZ, 1024 * 1024);
#endif
}

#endif

}  // namespace crlfhex
