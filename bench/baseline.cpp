// The plain stdio form of the converter, to measure crlfhex against. It is
// never linked into the product.
#include <cstdio>
#include <cstdlib>

int main() {
    std::FILE* file = std::fopen("input.txt", "r");
    if (file == nullptr) {
        std::perror("Error opening file");
        return 1;
    }
    char record[10];
    while (std::fgets(record, sizeof record, file) != nullptr) {
        int value = std::atoi(record);
        std::printf("0D0A");
        char digits[16];
        int n = std::snprintf(digits, sizeof digits, "%d", value);
        for (int i = 0; i < n; ++i) {
            std::printf("%02x", static_cast<unsigned char>(digits[i]));
        }
    }
    std::fclose(file);
    return 0;
}
