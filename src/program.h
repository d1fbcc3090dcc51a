// The program's whole run, from opening "input.txt" to the exit status, so
// that main and the benchmark that counts each fast path run the same code.
#pragma once

#include "kernels.h"

namespace crlfhex {

// Converts "input.txt" in the current directory to standard output with the
// fast paths given, reports every failure on standard error, and returns the
// exit status: 0 when all was read and written, 1 otherwise.
int run_program(fast_paths paths = fast_paths::best);

}  // namespace crlfhex
