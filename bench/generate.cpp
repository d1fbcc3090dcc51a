// Writes the benchmark inputs, the same bytes for the same arguments.
//   generate lf|crlf|mixed|line SIZE FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

void append_number(std::string& out, unsigned value) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%u", value);
    out.append(digits, static_cast<std::size_t>(n));
}

// Signs, blanks, empty lines, lines of 1 to 20 characters and junk, but no
// Ctrl-Z, which would end the input.
void append_mixed_line(std::string& out, std::mt19937_64& random) {
    static const char junk[] = "abcxyz.,;:!?#*/\\\"'()[]{}\t\x7f\x80\xff\r";
    switch (random() % 8) {
        case 0:
            break;  // an empty line
        case 1:
            out += random() % 2 == 0 ? '-' : '+';
            append_number(out, static_cast<unsigned>(random() % 100000));
            break;
        case 2:
            out.append(random() % 6, ' ');
            append_number(out, static_cast<unsigned>(random() % 1000));
            break;
        case 3:
            for (std::size_t n = 1 + random() % 20; n != 0; --n) {
                out += junk[random() % (sizeof junk - 1)];
            }
            break;
        case 4:
            for (std::size_t n = 1 + random() % 20; n != 0; --n) {
                out += static_cast<char>('0' + random() % 10);
            }
            break;
        default:
            append_number(out, static_cast<unsigned>(random() % 1000));
            break;
    }
    out += random() % 4 == 0 ? "\r\n" : "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: generate lf|crlf|mixed|line SIZE FILE\n");
        return 2;
    }
    const std::string kind = argv[1];
    const unsigned long long size = std::strtoull(argv[2], nullptr, 10);
    std::FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    std::mt19937_64 random(20261222);
    std::string block;
    unsigned long long written = 0;
    while (written < size) {
        block.clear();
        while (block.size() < (1u << 20)) {
            if (kind == "lf" || kind == "crlf") {
                append_number(block, static_cast<unsigned>(random() % 1000));
                block += kind == "lf" ? "\n" : "\r\n";
            } else if (kind == "mixed") {
                append_mixed_line(block, random);
            } else {
                block += static_cast<char>('0' + random() % 10);
            }
        }
        std::size_t n = block.size();
        if (n > size - written) {
            n = static_cast<std::size_t>(size - written);
            // Cut at a line end so that the last line stays whole.
            if (kind != "line") {
                while (n > 0 && block[n - 1] != '\n') {
                    --n;
                }
                if (n == 0) {
                    break;
                }
            }
        }
        if (std::fwrite(block.data(), 1, n, file) != n) {
            std::perror(argv[3]);
            return 1;
        }
        written += n;
    }
    if (std::fclose(file) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
