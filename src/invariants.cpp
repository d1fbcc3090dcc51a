/*
 * Ends the process through abort(), so no destructors or exit handlers run after the message.
 */
#include "invariants.h"

#include <cstdio>
#include <cstdlib>

namespace crlfhex {

void invariant_failed(const char* condition, const char* file, int line) {
    (void)std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}

}  // namespace crlfhex
