#include "platform.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winternl.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace crlfhex {

namespace {

// The system error codes of Windows (winerror.h) that a write can meet.
enum windows_error : unsigned long {
    error_access_denied = 5,
    error_invalid_handle = 6,
    error_not_enough_memory = 8,
    error_outofmemory = 14,
    error_handle_disk_full = 39,
    error_invalid_parameter = 87,
    error_broken_pipe = 109,
    error_disk_full = 112,
    error_no_data = 232,
    error_pipe_not_connected = 233,
    error_not_enough_quota = 1816,
};

}  // namespace

int errno_of_write_failure(unsigned long cause) {
    switch (cause) {
        // Windows says the first two when a pipe's reader has gone, wine
        // the third.
        case error_no_data:
        case error_broken_pipe:
        case error_pipe_not_connected:
            return EPIPE;
        case error_disk_full:
        case error_handle_disk_full:
            return ENOSPC;
        // A handle not open for writing is, to a writer, no descriptor, as
        // the C runtime's _write says too.
        case error_invalid_handle:
        case error_access_denied:
            return EBADF;
        case error_not_enough_memory:
        case error_outofmemory:
        case error_not_enough_quota:
            return ENOMEM;
        case error_invalid_parameter:
            return EINVAL;
        default:
            return EIO;
    }
}

#ifdef _WIN32

static_assert(error_access_denied == ERROR_ACCESS_DENIED &&
                  error_invalid_handle == ERROR_INVALID_HANDLE &&
                  error_not_enough_memory == ERROR_NOT_ENOUGH_MEMORY &&
                  error_outofmemory == ERROR_OUTOFMEMORY &&
                  error_handle_disk_full == ERROR_HANDLE_DISK_FULL &&
                  error_invalid_parameter == ERROR_INVALID_PARAMETER &&
                  error_broken_pipe == ERROR_BROKEN_PIPE && error_disk_full == ERROR_DISK_FULL &&
                  error_no_data == ERROR_NO_DATA &&
                  error_pipe_not_connected == ERROR_PIPE_NOT_CONNECTED &&
                  error_not_enough_quota == ERROR_NOT_ENOUGH_QUOTA,
              "the numbers above are winerror.h's");

int open_input(const char* name, int& error) {
    // The C runtime counts descriptors 0 to 2 as open even where the parent
    // gave no standard handles, so _open never returns one of them.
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

namespace {

// The C runtime's handle for a descriptor, or null where there is none:
// -1 for no descriptor, and null or -2 (no console) where the parent gave
// no handle.
HANDLE handle_of(int fd) {
    const std::intptr_t os_handle = _get_osfhandle(fd);
    if (os_handle == -1 || os_handle == 0 || os_handle == -2) {
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(os_handle);
}

// A file as one query names it: its volume's serial number and its id on
// that volume. An id of 0 is none: file systems that have no such id give 0.
struct file_identity {
    unsigned long long volume;
    unsigned char id[16];
};

bool identify(file_identity_query query, HANDLE handle, file_identity& identity) {
    identity = {};
    switch (query) {
        case file_identity_query::file_information: {
            // Microsoft's page for GetFileInformationByHandle names no access
            // right, but the call returns the file's attributes and times,
            // of which ZwQueryInformationFile's documentation says, for
            // FileBasicInformation: "The caller must have opened the file
            // with the FILE_READ_ATTRIBUTES flag specified in the
            // DesiredAccess parameter." cmd opens a redirection's file for
            // writing alone, and GENERIC_WRITE does not carry that right.
            BY_HANDLE_FILE_INFORMATION information;
            if (!GetFileInformationByHandle(handle, &information)) {
                return false;
            }
            identity.volume = information.dwVolumeSerialNumber;
            const unsigned long long index =
                (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
                information.nFileIndexLow;
            std::memcpy(identity.id, &index, sizeof index);
            break;
        }
        case file_identity_query::file_id: {
            // FILE_ID_INFO: "The file identifier and the volume serial
            // number uniquely identify a file on a single computer. To
            // determine whether two open handles represent the same file,
            // combine the identifier and the volume serial number for each
            // file and compare them." No page of Microsoft's that could be
            // found says which access right the query needs; the file
            // system's algorithms of [MS-FSA] check none for a query of
            // FileIdInformation, where one of FileBasicInformation is failed
            // "If Open.GrantedAccess does not contain FILE_READ_ATTRIBUTES".
            // FILE_ID_INFORMATION: "For file
            // systems that do not support a 128-bit file ID, this field
            // must be set to 0, and must be ignored."
            FILE_ID_INFO information;
            if (!GetFileInformationByHandleEx(handle, FileIdInfo, &information,
                                              sizeof information)) {
                return false;
            }
            identity.volume = information.VolumeSerialNumber;
            static_assert(sizeof information.FileId.Identifier == sizeof identity.id);
            std::memcpy(identity.id, information.FileId.Identifier, sizeof identity.id);
            break;
        }
        case file_identity_query::file_index: {
            // FILE_INTERNAL_INFORMATION, the file system's 8-byte file
            // reference number: "No specific access rights are required to
            // query this information." [MS-FSCC] 2.4.22: "For file systems
            // that do not support a 64-bit file ID, this field MUST be set
            // to 0, and MUST be ignored."
            IO_STATUS_BLOCK status;
            LARGE_INTEGER index;
            if (NtQueryInformationFile(handle, &status, &index, sizeof index,
                                       FileInternalInformation) < 0) {
                return false;
            }
            // GetVolumeInformationByHandleW's page names no access right
            // ("hFile: A handle to the file."), and [MS-FSA] checks none for
            // a query of FileFsVolumeInformation.
            DWORD serial = 0;
            if (!GetVolumeInformationByHandleW(handle, nullptr, 0, &serial, nullptr, nullptr,
                                               nullptr, 0)) {
                return false;
            }
            identity.volume = serial;
            std::memcpy(identity.id, &index.QuadPart, sizeof index.QuadPart);
            break;
        }
    }
    const unsigned char none[sizeof identity.id] = {};
    return std::memcmp(identity.id, none, sizeof none) != 0;
}

// Whether two descriptors are open on one file, by the first query that
// answers for both. None answering says no.
bool same_file(int first, int second) {
    constexpr file_identity_query in_order[] = {file_identity_query::file_information,
                                                file_identity_query::file_id,
                                                file_identity_query::file_index};
    for (file_identity_query query : in_order) {
        const int same = same_file_by(query, first, second);
        if (same >= 0) {
            return same == 1;
        }
    }
    return false;
}

}  // namespace

int same_file_by(file_identity_query query, int first, int second) {
    const HANDLE a = handle_of(first);
    const HANDLE b = handle_of(second);
    file_identity one;
    file_identity other;
    if (a == nullptr || b == nullptr || !identify(query, a, one) || !identify(query, b, other)) {
        return -1;
    }
    return one.volume == other.volume && std::memcmp(one.id, other.id, sizeof one.id) == 0 ? 1 : 0;
}

stream_facts inspect_streams(int input, int output) {
    stream_facts facts{-1, 0, false, false};
    // The C runtime's _S_IFREG is GetFileType's FILE_TYPE_DISK: NUL and the
    // console are character devices to it, a pipe is neither, so none of
    // them is ever taken for input.txt. The input is open for reading,
    // which carries every right _fstat64 asks.
    struct _stat64 in;
    const bool input_is_a_file = _fstat64(input, &in) == 0 && (in.st_mode & _S_IFMT) == _S_IFREG;
    if (input_is_a_file) {
        facts.input_size = in.st_size;
    }
    // The output may be open for writing alone: its kind from GetFileType,
    // whose page names no access right either ("hFile: A handle to the
    // file."), not from _fstat64, whose file information Windows may refuse
    // such a handle. Only files are compared: cmd makes no named pipe, and
    // its | an anonymous one, which no name in the folder opens, so that
    // input.txt cannot be the pipe of standard output as it can be on POSIX.
    const HANDLE out = handle_of(output);
    if (out == nullptr || GetFileType(out) != FILE_TYPE_DISK) {
        return facts;
    }
    facts.output_is_the_input = input_is_a_file && same_file(input, output);
    // The size from FileStandardInfo, of which ZwQueryInformationFile's
    // documentation says (FileStandardInformation): "The caller can query
    // this information as long as the file is open, without any particular
    // requirements for DesiredAccess." cmd's >> moves to the end. The
    // position asks more ("FILE_READ_DATA or FILE_WRITE_DATA", for
    // FilePositionInformation), which a handle open for appending alone
    // lacks: such an output then gets the smaller writes, never a refusal.
    FILE_STANDARD_INFO standard;
    const long long at = _lseeki64(output, 0, SEEK_CUR);
    facts.output_extends_a_file =
        GetFileInformationByHandleEx(out, FileStandardInfo, &standard, sizeof standard) &&
        at >= 0 && at >= standard.EndOfFile.QuadPart;
    return facts;
}

std::ptrdiff_t read_descriptor(void* context, char* data, std::size_t size) {
    unsigned count = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    return _read(*static_cast<int*>(context), data, count);
}

std::ptrdiff_t write_descriptor(void* context, const char* data, std::size_t size) {
    // Through the handle, not _write: when a pipe's reader goes away in the
    // middle of a write, _write says EINVAL and leaves the system's error
    // cleared, so that nothing tells a broken pipe from a bad argument.
    // WriteFile's own error does.
    const std::intptr_t os_handle = _get_osfhandle(*static_cast<int*>(context));
    // Where the parent gave no standard output, the C runtime holds null or
    // -2 (no console) for it; -1 is no descriptor at all.
    if (os_handle == -1 || os_handle == 0 || os_handle == -2) {
        errno = EBADF;
        return -1;
    }
    auto handle = reinterpret_cast<HANDLE>(os_handle);
    DWORD count = size > INT_MAX ? INT_MAX : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, data, count, &written, nullptr)) {
        errno = errno_of_write_failure(GetLastError());
        return -1;
    }
    return static_cast<std::ptrdiff_t>(written);
}

int close_descriptor(void* context) {
    return _close(*static_cast<int*>(context));
}

void prepare_standard_output() {
    // The writes go to the handle, below the C runtime's text mode: there is
    // no mode to set, and the system sizes its pipes itself.
}

#else

int open_input(const char* name, int& error) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // Opened where standard input, output or error belongs, because the
    // parent left it closed: moved out of the way, so that standard output
    // stays closed and a write to it fails as it should.
    if (fd <= 2) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (moved < 0) {
            // Under a limit of three descriptors none above 2 can exist,
            // which fcntl calls an invalid argument: to the user, the
            // program has too many files open.
            error = errno == EINVAL ? EMFILE : errno;
            close(fd);
            return -1;
        }
        close(fd);
        fd = moved;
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

stream_facts inspect_streams(int input, int output) {
    stream_facts facts{-1, 0, false, false};
    struct stat in;
    const bool input_known = fstat(input, &in) == 0;
    const bool input_is_a_file = input_known && S_ISREG(in.st_mode);
    if (input_is_a_file) {
        facts.input_size = in.st_size;
        if (in.st_blksize > 0) {
            facts.block_size = static_cast<std::size_t>(in.st_blksize);
        }
    }
    struct stat out;
    if (fstat(output, &out) != 0) {
        return facts;
    }
    // A file would be read back as it grows, without end; a FIFO (or a
    // pipe, reached through /proc/self/fd) would be read for what the
    // program has yet to write to it, and the first read would wait for
    // ever. A terminal or another device is no such loop: one that is both
    // (input.txt a link to /dev/tty) is read and written as any other.
    const bool same_kind = input_known && ((S_ISREG(in.st_mode) && S_ISREG(out.st_mode)) ||
                                           (S_ISFIFO(in.st_mode) && S_ISFIFO(out.st_mode)));
    facts.output_is_the_input = same_kind && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
    if (!S_ISREG(out.st_mode)) {
        return facts;
    }
    // The shell's >> appends from an offset of 0.
    const int flags = fcntl(output, F_GETFL);
    if (flags >= 0 && (flags & O_APPEND) != 0) {
        facts.output_extends_a_file = true;
        return facts;
    }
    const off_t at = lseek(output, 0, SEEK_CUR);
    facts.output_extends_a_file = at >= 0 && at >= out.st_size;
    return facts;
}

std::ptrdiff_t read_descriptor(void* context, char* data, std::size_t size) {
    return read(*static_cast<int*>(context), data, size);
}

std::ptrdiff_t write_descriptor(void* context, const char* data, std::size_t size) {
    const int fd = *static_cast<int*>(context);
    for (;;) {
        ssize_t written = write(fd, data, size);
        if (written >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            return written;
        }
        // A parent may leave standard output non-blocking (the flag belongs
        // to the pipe, which it shares with us): a full pipe is then no
        // failure, only a slow reader. Wait until it takes more. A reader
        // that has gone ends the wait too, and the next write says so.
        pollfd ready{fd, POLLOUT, 0};
        while (poll(&ready, 1, -1) < 0) {
            if (errno != EINTR) {
                return -1;
            }
        }
    }
}

int close_descriptor(void* context) {
    return close(*static_cast<int*>(context));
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
