// Checks of what the kernels' bit tricks rest on, compiled into the test and
// fuzz builds (CRLFHEX_CHECK_INVARIANTS) and into nothing that is shipped:
// there every input those builds make is also a check of the invariants.
#pragma once

namespace crlfhex {

// Says which invariant broke, and where, then aborts. Defined once, outside
// the kernels' files, so that no copy of it is compiled with the flags of an
// instruction set the processor may lack.
[[noreturn]] void invariant_failed(const char* condition, const char* file, int line);

}  // namespace crlfhex

#if defined(CRLFHEX_CHECK_INVARIANTS)
#define CRLFHEX_INVARIANT(condition)    \
    ((condition) ? static_cast<void>(0) \
                 : ::crlfhex::invariant_failed(#condition, __FILE__, __LINE__))
#else
#define CRLFHEX_INVARIANT(condition) static_cast<void>(0)
#endif
