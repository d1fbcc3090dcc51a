#include "fake_system.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace crlfhex_fuzz {

const char* call_name(call c) {
    switch (c) {
        case call::open:
            return "open";
        case call::move_descriptor:
            return "fcntl(F_DUPFD_CLOEXEC)";
        case call::get_flags:
            return "fcntl(F_GETFL)";
        case call::set_pipe_size:
            return "fcntl(F_SETPIPE_SZ)";
        case call::fstat:
            return "fstat";
        case call::fadvise:
            return "posix_fadvise";
        case call::lseek:
            return "lseek";
        case call::malloc:
            return "malloc";
        case call::read:
            return "read";
        case call::write:
            return "write";
        case call::poll:
            return "poll";
        case call::close:
            return "close";
        case call::none:
            return "none";
    }
    return "?";
}

namespace {

// What a descriptor of the fake process is open on.
enum class open_on : std::uint8_t { nothing, input, output, terminal };

constexpr int descriptor_count = 16;

// Device and inode numbers: input.txt's, and those of the other files.
constexpr dev_t disk = 2049;
constexpr ino_t input_inode = 131;
constexpr dev_t devices = 5;
constexpr dev_t pipes = 12;

struct trace_entry {
    call what;
    int fd;
    long long asked;
    long long answer;
    int error;
};

constexpr std::size_t trace_size = 48;

struct fake {
    world w;
    record r;
    std::array<open_on, descriptor_count> fds{};
    std::size_t position = 0;   // the next byte of input.txt a read hands out
    std::size_t script_at = 0;  // the next byte of the script
    std::size_t answers = 0;    // calls answered in this run
    std::array<int, static_cast<int>(call::none) + 1> calls{};
    std::array<int, static_cast<int>(call::none) + 1> interrupted_in_a_row{};
    bool read_failed = false;
    bool write_failed = false;
    bool ctrl_z_delivered = false;
    std::array<trace_entry, trace_size> trace{};
    std::size_t traced = 0;
};

fake state;
std::atomic<bool> running{false};
pthread_t runner;
// The fake's own code is running (its strings may allocate): its calls go
// to the C library.
bool inside = false;

constexpr int standard_output_fd = 1;

bool ours() {
    return running.load(std::memory_order_relaxed) && !inside &&
           pthread_equal(pthread_self(), runner);
}

struct inside_the_fake {
    inside_the_fake() { inside = true; }
    ~inside_the_fake() { inside = false; }
    inside_the_fake(const inside_the_fake&) = delete;
    inside_the_fake& operator=(const inside_the_fake&) = delete;
};

std::string describe_trace() {
    std::string text;
    const std::size_t first = state.traced > trace_size ? state.traced - trace_size : 0;
    for (std::size_t i = first; i < state.traced; ++i) {
        const trace_entry& e = state.trace[i % trace_size];
        char line[160];
        if (e.answer < 0) {
            (void)std::snprintf(line, sizeof line, "  %zu: %s(%d, %lld) = -1 %s\n", i + 1,
                                call_name(e.what), e.fd, e.asked, std::strerror(e.error));
        } else {
            (void)std::snprintf(line, sizeof line, "  %zu: %s(%d, %lld) = %lld\n", i + 1,
                                call_name(e.what), e.fd, e.asked, e.answer);
        }
        text += line;
    }
    if (first > 0) {
        text = "  (" + std::to_string(first) + " calls before these)\n" + text;
    }
    return text;
}

// Counts an answer; a program that keeps calling has stopped making
// progress, and the run ends here rather than never.
void count_answer() {
    if (++state.answers > state.w.answer_limit) {
        running = false;
        (void)std::fprintf(stderr, "crlfhex made more than %zu system calls: it does not end.\n%s",
                           state.w.answer_limit, describe_trace().c_str());
        std::abort();
    }
}

long long traced(call what, int fd, long long asked, long long answer) {
    state.trace[state.traced++ % trace_size] =
        trace_entry{what, fd, asked, answer, answer < 0 ? errno : 0};
    return answer;
}

// The failure injected on this call, if it is the one: errno set, true.
bool injected(call what) {
    if (state.w.fails == what && ++state.calls[static_cast<int>(what)] == state.w.fail_at) {
        state.r.failed = true;
        errno = state.w.fail_errno;
        return true;
    }
    return false;
}

bool is_open(int fd) {
    return fd >= 0 && fd < descriptor_count && state.fds[fd] != open_on::nothing;
}

int fail_with(int error) {
    errno = error;
    return -1;
}

// The next byte of the script: how much this read or write takes (the low
// two bits: all it can, at most 1 + s / 4 bytes, half, or none because it
// is interrupted).
enum class shape : std::uint8_t { whole, small, half, interrupted };

struct step {
    shape how;
    unsigned value;
};

step next_step(call what) {
    if (state.w.script.empty()) {
        return {shape::whole, 0};
    }
    const auto s =
        static_cast<unsigned char>(state.w.script[state.script_at++ % state.w.script.size()]);
    step next{static_cast<shape>(s % 4), s / 4U};
    // A read, a write or a poll is interrupted at most twice in a row: the
    // system makes progress.
    int& in_a_row = state.interrupted_in_a_row[static_cast<int>(what)];
    if (next.how == shape::interrupted && ++in_a_row > 2) {
        next.how = shape::whole;
    }
    if (next.how != shape::interrupted) {
        in_a_row = 0;
    }
    return next;
}

std::size_t shaped(step s, std::size_t n) {
    switch (s.how) {
        case shape::small:
            return std::min<std::size_t>(n, 1 + s.value);
        case shape::half:
            return (n + 1) / 2;
        default:
            return n;
    }
}

bool output_is_a_pipe() {
    return state.w.output == output_kind::pipe ||
           state.w.output == output_kind::non_blocking_pipe ||
           (state.w.input == input_kind::fifo &&
            (state.w.output == output_kind::the_input ||
             state.w.output == output_kind::the_input_written_over));
}

struct stat input_stat() {
    struct stat s {};
    s.st_dev = disk;
    s.st_ino = input_inode;
    s.st_nlink = 1;
    s.st_blksize = state.w.block_size;
    switch (state.w.input) {
        case input_kind::file:
            s.st_mode = S_IFREG | 0644;
            s.st_size = static_cast<off_t>(state.w.content.size());
            break;
        case input_kind::file_with_wrong_size:
            s.st_mode = S_IFREG | 0644;
            s.st_size = state.w.reported_size;
            break;
        case input_kind::answers_once:
            s.st_mode = S_IFREG | 0644;
            s.st_size = 0;
            break;
        case input_kind::fifo:
            s.st_mode = S_IFIFO | 0600;
            s.st_dev = pipes;
            s.st_blksize = 4096;
            break;
        case input_kind::terminal:
            s.st_mode = S_IFCHR | 0620;
            s.st_dev = devices;
            s.st_rdev = makedev(136, 0);
            s.st_blksize = 1024;
            break;
        case input_kind::directory:
            s.st_mode = S_IFDIR | 0755;
            s.st_size = 4096;
            break;
    }
    return s;
}

// The size of a file that standard output is open on, and where it writes.
constexpr off_t existing_size = 5000;

struct stat output_stat() {
    struct stat s {};
    s.st_nlink = 1;
    s.st_blksize = 4096;
    s.st_dev = disk;
    s.st_ino = input_inode + 100 + static_cast<ino_t>(state.w.output);
    s.st_mode = S_IFREG | 0644;
    switch (state.w.output) {
        case output_kind::new_file:
            break;
        case output_kind::written_over:
        case output_kind::appended:
        case output_kind::from_its_end:
            s.st_size = existing_size;
            break;
        case output_kind::pipe:
        case output_kind::non_blocking_pipe:
            s.st_mode = S_IFIFO | 0600;
            s.st_dev = pipes;
            break;
        case output_kind::null_device:
        case output_kind::terminal:
        case output_kind::full_device:
        case output_kind::closed:
            s.st_mode = S_IFCHR | 0666;
            s.st_dev = devices;
            break;
        case output_kind::the_input:
        case output_kind::the_input_written_over:
            return input_stat();
        case output_kind::same_inode_other_device:
            s.st_dev = disk + 1;
            s.st_ino = input_inode;
            break;
        case output_kind::same_device_other_inode:
            s.st_ino = input_inode + 1;
            break;
    }
    return s;
}

int output_flags() {
    switch (state.w.output) {
        case output_kind::appended:
        case output_kind::the_input:
            return O_WRONLY | O_APPEND;
        case output_kind::written_over:
        case output_kind::the_input_written_over:
            return O_RDWR;
        case output_kind::non_blocking_pipe:
            return O_WRONLY | O_NONBLOCK;
        default:
            return O_WRONLY;
    }
}

off_t output_offset() {
    return state.w.output == output_kind::from_its_end ? existing_size : 0;
}

int lowest_free(int from) {
    for (int fd = from; fd < descriptor_count; ++fd) {
        if (state.fds[fd] == open_on::nothing) {
            return fd;
        }
    }
    return -1;
}

call fcntl_family(int command) {
    switch (command) {
        case F_DUPFD_CLOEXEC:
            return call::move_descriptor;
        case F_GETFL:
            return call::get_flags;
        default:
            return call::set_pipe_size;
    }
}

void misuse(const char* what) {
    if (state.r.misuse == nullptr) {
        state.r.misuse = what;
    }
}

int fake_open(const char* name, int flags) {
    count_answer();
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0) {
        misuse("input.txt opened for writing");
    }
    if (std::strcmp(name, "input.txt") != 0) {
        return fail_with(ENOENT);
    }
    if (injected(call::open)) {
        return -1;
    }
    const int fd = lowest_free(0);
    if (fd > 2 && state.w.no_room_above_2) {
        return fail_with(EMFILE);
    }
    state.fds[fd] = open_on::input;
    return fd;
}

int fake_fcntl(int fd, int command, long argument) {
    count_answer();
    if (!is_open(fd)) {
        return fail_with(EBADF);
    }
    switch (command) {
        case F_DUPFD_CLOEXEC: {
            if (injected(call::move_descriptor)) {
                return -1;
            }
            // Linux's answer when the limit leaves nothing at or above it.
            const int moved = lowest_free(static_cast<int>(argument));
            if (state.w.no_room_above_2 || moved < 0) {
                return fail_with(EINVAL);
            }
            state.fds[moved] = state.fds[fd];
            return moved;
        }
        case F_GETFL:
            if (injected(call::get_flags)) {
                return -1;
            }
            return state.fds[fd] == open_on::output ? output_flags() : O_RDONLY;
#ifdef F_SETPIPE_SZ
        case F_SETPIPE_SZ:
            if (injected(call::set_pipe_size)) {
                return -1;
            }
            if (state.fds[fd] != open_on::output || !output_is_a_pipe()) {
                return fail_with(EBADF);
            }
            return static_cast<int>(argument);
#endif
        default:
            misuse("an fcntl that the fake system cannot answer");
            return fail_with(EINVAL);
    }
}

int fake_fstat(int fd, struct stat* info) {
    count_answer();
    if (!is_open(fd)) {
        return fail_with(EBADF);
    }
    if (injected(call::fstat)) {
        state.r.fstat_failed = true;
        return -1;
    }
    switch (state.fds[fd]) {
        case open_on::input:
            *info = input_stat();
            break;
        case open_on::output:
            *info = output_stat();
            break;
        default:
            *info = {};
            info->st_mode = S_IFCHR | 0620;
            info->st_dev = devices;
            break;
    }
    return 0;
}

int fake_fadvise(int fd) {
    count_answer();
    if (!is_open(fd)) {
        return EBADF;
    }
    if (injected(call::fadvise)) {
        return state.w.fail_errno;
    }
    return state.fds[fd] == open_on::input && state.w.input == input_kind::fifo ? ESPIPE : 0;
}

off_t fake_lseek(int fd, off_t offset, int whence) {
    count_answer();
    if (!is_open(fd)) {
        return fail_with(EBADF);
    }
    if (offset != 0 || whence != SEEK_CUR) {
        misuse("an lseek that moves the descriptor");
    }
    if (injected(call::lseek)) {
        return -1;
    }
    if (state.fds[fd] == open_on::input) {
        return static_cast<off_t>(state.position);
    }
    const mode_t mode = state.fds[fd] == open_on::output ? output_stat().st_mode : S_IFCHR;
    if (S_ISFIFO(mode)) {
        return fail_with(ESPIPE);
    }
    return S_ISREG(mode) ? output_offset() : 0;
}

ssize_t fake_read(int fd, void* data, std::size_t size) {
    count_answer();
    if (!is_open(fd) || state.fds[fd] != open_on::input) {
        misuse("a read of a descriptor that is not input.txt");
        return fail_with(EBADF);
    }
    ++state.r.reads;
    state.r.reads_after_read_failure += state.read_failed ? 1 : 0;
    state.r.reads_after_write_failure += state.write_failed ? 1 : 0;
    state.r.reads_after_ctrl_z += state.ctrl_z_delivered ? 1 : 0;
    if (injected(call::read)) {
        state.read_failed = true;
        state.r.read_errno = errno;
        return -1;
    }
    const step s = next_step(call::read);
    if (s.how == shape::interrupted) {
        return fail_with(EINTR);
    }
    if (state.w.input == input_kind::directory) {
        state.read_failed = true;
        state.r.read_errno = EISDIR;
        return fail_with(EISDIR);
    }
    std::size_t n = std::min(size, state.w.content.size() - state.position);
    if (state.w.input == input_kind::answers_once && state.r.reads > 1) {
        n = 0;
    }
    n = shaped(s, n);
    if (n == 0) {
        state.r.end_seen = true;
        return 0;
    }
    std::memcpy(data, state.w.content.data() + state.position, n);
    if (std::memchr(state.w.content.data() + state.position, '\x1a', n) != nullptr) {
        state.ctrl_z_delivered = true;
    }
    state.position += n;
    state.r.delivered = state.position;
    return static_cast<ssize_t>(n);
}

ssize_t write_failed(int error) {
    state.write_failed = true;
    if (state.r.write_errno == 0) {
        state.r.write_errno = error;
    }
    return fail_with(error);
}

ssize_t fake_write(int fd, const void* data, std::size_t size) {
    count_answer();
    if (fd != standard_output_fd) {
        misuse("a write to a descriptor other than standard output");
        return fail_with(EBADF);
    }
    ++state.r.writes;
    state.r.writes_after_write_failure += state.write_failed ? 1 : 0;
    if (state.fds[fd] != open_on::output) {
        // Closed, or input.txt itself where standard output was closed:
        // open for reading only.
        return write_failed(EBADF);
    }
    if (injected(call::write)) {
        return write_failed(errno);
    }
    if (state.w.output == output_kind::full_device) {
        return write_failed(ENOSPC);
    }
    const step s = next_step(call::write);
    if (s.how == shape::interrupted) {
        const bool full = state.w.output == output_kind::non_blocking_pipe && s.value % 2 == 0;
        return fail_with(full ? EAGAIN : EINTR);
    }
    const std::size_t n = shaped(s, size);
    state.r.output.append(static_cast<const char*>(data), n);
    return static_cast<ssize_t>(n);
}

int fake_poll(pollfd* fds, nfds_t count, int timeout) {
    count_answer();
    if (count != 1 || fds[0].fd != standard_output_fd || (fds[0].events & POLLOUT) == 0) {
        misuse("a poll of something other than standard output's room to write");
        return fail_with(EINVAL);
    }
    (void)timeout;
    state.r.writes_after_write_failure += state.write_failed ? 1 : 0;
    if (injected(call::poll)) {
        return static_cast<int>(write_failed(errno));
    }
    if (next_step(call::poll).how == shape::interrupted) {
        return fail_with(EINTR);
    }
    fds[0].revents = POLLOUT;
    return 1;
}

int fake_close(int fd) {
    count_answer();
    if (!is_open(fd)) {
        return fail_with(EBADF);
    }
    const bool output = state.fds[fd] == open_on::output;
    state.r.output_closed = state.r.output_closed || output;
    // Linux frees the descriptor whatever close() then says.
    state.fds[fd] = open_on::nothing;
    if (injected(call::close)) {
        state.r.output_close_failed = output;
        return -1;
    }
    return 0;
}

}  // namespace

void begin_run(const world& w) {
    state = fake{};
    state.w = w;
    state.fds[0] = w.stdin_closed ? open_on::nothing : open_on::terminal;
    state.fds[1] = w.output == output_kind::closed ? open_on::nothing : open_on::output;
    state.fds[2] = open_on::terminal;
    runner = pthread_self();
    running = true;
}

record end_run() {
    running = false;
    return state.r;
}

std::string trace() {
    return describe_trace();
}

}  // namespace crlfhex_fuzz

// The calls themselves, as the linker's --wrap names them. With
// _FILE_OFFSET_BITS=64, glibc's headers turn open, fcntl, fstat, lseek and
// posix_fadvise into their 64-bit names on every target, 64-bit ones too.
static_assert(sizeof(off_t) == 8, "built with _FILE_OFFSET_BITS=64, as the program is");

namespace fake = crlfhex_fuzz;
using fake::call;

// The linker's names are reserved identifiers, as the linker means them to be.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {

int __real_open64(const char* name, int flags, ...);
int __real_fcntl64(int fd, int command, ...);
int __real_fstat64(int fd, struct stat* info);
int __real_posix_fadvise64(int fd, off_t offset, off_t length, int advice);
off_t __real_lseek64(int fd, off_t offset, int whence);
ssize_t __real_read(int fd, void* data, std::size_t size);
ssize_t __real_write(int fd, const void* data, std::size_t size);
int __real_poll(pollfd* fds, nfds_t count, int timeout);
int __real_close(int fd);
void* __real_malloc(std::size_t size);
int __real_fputs(const char* text, FILE* stream);
std::size_t __real_fwrite(const void* data, std::size_t size, std::size_t count, FILE* stream);

int __wrap_open64(const char* name, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (!fake::ours()) {
        return __real_open64(name, flags, mode);
    }
    fake::inside_the_fake guard;
    return static_cast<int>(fake::traced(call::open, -1, flags, fake::fake_open(name, flags)));
}

int __wrap_fcntl64(int fd, int command, ...) {
    // Every argument fcntl takes fits a long, as glibc's own fcntl reads it.
    va_list arguments;
    va_start(arguments, command);
    const long argument = va_arg(arguments, long);
    va_end(arguments);
    if (!fake::ours()) {
        return __real_fcntl64(fd, command, argument);
    }
    fake::inside_the_fake guard;
    const int answer = fake::fake_fcntl(fd, command, argument);
    // F_GETFL takes no argument: what was read for it is noise.
    const long shown = command == F_GETFL ? 0 : argument;
    return static_cast<int>(fake::traced(fake::fcntl_family(command), fd, shown, answer));
}

int __wrap_fstat64(int fd, struct stat* info) {
    if (!fake::ours()) {
        return __real_fstat64(fd, info);
    }
    fake::inside_the_fake guard;
    return static_cast<int>(fake::traced(call::fstat, fd, 0, fake::fake_fstat(fd, info)));
}

int __wrap_posix_fadvise64(int fd, off_t offset, off_t length, int advice) {
    if (!fake::ours()) {
        return __real_posix_fadvise64(fd, offset, length, advice);
    }
    fake::inside_the_fake guard;
    return static_cast<int>(fake::traced(call::fadvise, fd, advice, fake::fake_fadvise(fd)));
}

off_t __wrap_lseek64(int fd, off_t offset, int whence) {
    if (!fake::ours()) {
        return __real_lseek64(fd, offset, whence);
    }
    fake::inside_the_fake guard;
    return static_cast<off_t>(
        fake::traced(call::lseek, fd, offset, fake::fake_lseek(fd, offset, whence)));
}

ssize_t __wrap_read(int fd, void* data, std::size_t size) {
    if (!fake::ours()) {
        return __real_read(fd, data, size);
    }
    fake::inside_the_fake guard;
    return static_cast<ssize_t>(fake::traced(call::read, fd, static_cast<long long>(size),
                                             fake::fake_read(fd, data, size)));
}

ssize_t __wrap_write(int fd, const void* data, std::size_t size) {
    if (!fake::ours()) {
        return __real_write(fd, data, size);
    }
    fake::inside_the_fake guard;
    return static_cast<ssize_t>(fake::traced(call::write, fd, static_cast<long long>(size),
                                             fake::fake_write(fd, data, size)));
}

int __wrap_poll(pollfd* fds, nfds_t count, int timeout) {
    if (!fake::ours()) {
        return __real_poll(fds, count, timeout);
    }
    fake::inside_the_fake guard;
    const int fd = count > 0 ? fds[0].fd : -1;
    return static_cast<int>(
        fake::traced(call::poll, fd, timeout, fake::fake_poll(fds, count, timeout)));
}

int __wrap_close(int fd) {
    if (!fake::ours()) {
        return __real_close(fd);
    }
    fake::inside_the_fake guard;
    return static_cast<int>(fake::traced(call::close, fd, 0, fake::fake_close(fd)));
}

void* __wrap_malloc(std::size_t size) {
    if (!fake::ours()) {
        return __real_malloc(size);
    }
    fake::inside_the_fake guard;
    fake::count_answer();
    if (fake::injected(call::malloc)) {
        errno = ENOMEM;
        fake::traced(call::malloc, -1, static_cast<long long>(size), -1);
        return nullptr;
    }
    fake::traced(call::malloc, -1, static_cast<long long>(size), 0);
    return __real_malloc(size);
}

// Standard error, kept for the judge: the program's messages go through
// fprintf, and fputs, which the compiler may make an fwrite.
int __wrap_fprintf(FILE* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = 0;
    if (stream == stderr && fake::ours()) {
        fake::inside_the_fake guard;
        char text[512];
        written = std::vsnprintf(text, sizeof text, format, arguments);
        fake::state.r.errors += text;
    } else {
        written = std::vfprintf(stream, format, arguments);
    }
    va_end(arguments);
    return written;
}

int __wrap_fputs(const char* text, FILE* stream) {
    if (stream != stderr || !fake::ours()) {
        return __real_fputs(text, stream);
    }
    fake::inside_the_fake guard;
    fake::state.r.errors += text;
    return 1;
}

std::size_t __wrap_fwrite(const void* data, std::size_t size, std::size_t count, FILE* stream) {
    if (stream != stderr || !fake::ours()) {
        return __real_fwrite(data, size, count, stream);
    }
    fake::inside_the_fake guard;
    fake::state.r.errors.append(static_cast<const char*>(data), size * count);
    return count;
}
}
// NOLINTEND(bugprone-reserved-identifier)
