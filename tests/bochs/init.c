/* The guest's /init under tests/bochs/run: runs each program of /programs.list
 * in turn from /work, a tmpfs holding the files of /files, and reports each
 * one's exit status on the console between lines that carry the run's token,
 * then powers the machine off. Built statically by the runner, so the guest
 * needs no library of its own.
 *
 * /programs.list: the token, then for each program its path and arguments,
 * each field ended by a NUL and each program by one more NUL; then the
 * environment, NAME=VALUE fields, after an empty program. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

static const char* token = "";

/* The runner reads these lines; each starts on a line of its own so that a
 * program's last line without an end does not hide it. */
static void report(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    dprintf(1, "\n@@%s %s\n", token, line);
}

static int copy_file(const char* from, const char* to) {
    int in = open(from, O_RDONLY);
    if (in < 0)
        return -1;
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0755);
    if (out < 0) {
        close(in);
        return -1;
    }
    char buffer[65536];
    ssize_t got;
    int status = 0;
    while ((got = read(in, buffer, sizeof buffer)) > 0)
        if (write(out, buffer, (size_t)got) != got) {
            status = -1;
            break;
        }
    if (got < 0)
        status = -1;
    close(in);
    if (close(out) != 0)
        status = -1;
    return status;
}

static char* read_list(size_t* size) {
    int fd = open("/programs.list", O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0)
        return NULL;
    char* bytes = malloc((size_t)info.st_size + 2);
    size_t have = 0;
    while (bytes && have < (size_t)info.st_size) {
        ssize_t got = read(fd, bytes + have, (size_t)info.st_size - have);
        if (got <= 0)
            return NULL;
        have += (size_t)got;
    }
    close(fd);
    if (bytes) {
        /* Two NULs past the end, so that a truncated list still ends. */
        bytes[have] = bytes[have + 1] = '\0';
    }
    *size = have;
    return bytes;
}

static void power_off(void) {
    /* The console's queue drained first: the serial port sends it after
     * write returns, and power-off would cut it short. */
    tcdrain(1);
    sync();
    reboot(RB_POWER_OFF);
    for (;;)
        pause();
}

int main(void) {
    mount("proc", "/proc", "proc", 0, NULL);
    mount("devtmpfs", "/dev", "devtmpfs", 0, NULL);
    mount("tmpfs", "/work", "tmpfs", 0, "mode=1777");
    mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777");
    /* Bytes reach the console as the programs wrote them: no CR added
     * before each LF. */
    struct termios console;
    if (tcgetattr(1, &console) == 0) {
        console.c_oflag &= ~(tcflag_t)OPOST;
        tcsetattr(1, TCSANOW, &console);
    }

    size_t size = 0;
    char* list = read_list(&size);
    if (!list) {
        dprintf(1, "\ninit: cannot read /programs.list: %s\n", strerror(errno));
        power_off();
    }
    token = list;
    char* field = list + strlen(list) + 1;
    report("begin");

    DIR* files = opendir("/files");
    for (struct dirent* entry; files && (entry = readdir(files));) {
        if (entry->d_name[0] == '.')
            continue;
        char from[4096], to[4096];
        snprintf(from, sizeof from, "/files/%s", entry->d_name);
        snprintf(to, sizeof to, "/work/%s", entry->d_name);
        if (copy_file(from, to) != 0)
            dprintf(1, "init: cannot copy %s to /work: %s\n", from, strerror(errno));
    }

    /* The programs, then the environment they all get. */
    char* programs[256][64];
    int count = 0;
    while (*field && count < 256) {
        int argc = 0;
        while (*field) {
            if (argc < 63)
                programs[count][argc++] = field;
            field += strlen(field) + 1;
        }
        programs[count][argc] = NULL;
        ++count;
        ++field;
    }
    ++field;
    char* environment[256];
    int variables = 0;
    while (field < list + size && *field && variables < 255) {
        environment[variables++] = field;
        field += strlen(field) + 1;
    }
    environment[variables] = NULL;

    for (int i = 0; i < count; ++i) {
        report("start %d", i);
        pid_t child = fork();
        if (child == 0) {
            if (chdir("/work") != 0)
                dprintf(2, "init: cannot enter /work: %s\n", strerror(errno));
            execve(programs[i][0], programs[i], environment);
            dprintf(2, "init: cannot run %s: %s\n", programs[i][0], strerror(errno));
            _exit(127);
        }
        int status = 0;
        if (child < 0) {
            dprintf(2, "init: cannot fork: %s\n", strerror(errno));
            status = 127 << 8;
        } else {
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        report("status %d %d", i, code);
    }
    report("end");
    power_off();
}
