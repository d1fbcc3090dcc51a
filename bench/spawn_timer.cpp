// Times the start of two programs against each other: RUNS pairs a batch,
// each pair run back to back in alternating order, every run a fork, an exec
// and a wait from this small process, with standard output on /dev/null.
// Prints one line a batch: the median nanoseconds of A and of B.
//   spawn_timer BATCHES RUNS A [ARG...] -- B [ARG...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Nanoseconds from the fork to the wait that reaps the child, or -1 if the
// child failed.
long long run_once(char** argv, int null_fd) {
    long long start = now_ns();
    pid_t child = fork();
    if (child == 0) {
        dup2(null_fd, 1);
        execv(argv[0], argv);
        _exit(127);
    }
    if (child < 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return -1;
    }
    long long end = now_ns();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? end - start : -1;
}

long long median(std::vector<long long>& values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int split = 3;
    while (split < argc && std::string_view(argv[split]) != "--") {
        ++split;
    }
    if (argc < 6 || split == 3 || split + 1 >= argc) {
        std::fprintf(stderr, "usage: spawn_timer BATCHES RUNS A [ARG...] -- B [ARG...]\n");
        return 2;
    }
    const int batches = std::atoi(argv[1]);
    const int runs = std::atoi(argv[2]);
    argv[split] = nullptr;
    char** programs[2] = {argv + 3, argv + split + 1};
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0 || batches < 1 || runs < 1) {
        std::fprintf(stderr, "spawn_timer: bad arguments or no /dev/null\n");
        return 2;
    }
    std::vector<long long> times[2];
    for (int batch = 0; batch < batches; ++batch) {
        times[0].clear();
        times[1].clear();
        for (int run = 0; run < runs; ++run) {
            for (int k = 0; k < 2; ++k) {
                int which = (run + k) % 2;
                long long t = run_once(programs[which], null_fd);
                if (t < 0) {
                    std::fprintf(stderr, "spawn_timer: %s failed\n", programs[which][0]);
                    return 1;
                }
                times[which].push_back(t);
            }
        }
        std::printf("%lld %lld\n", median(times[0]), median(times[1]));
    }
    return 0;
}
