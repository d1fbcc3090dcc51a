# Whether a program built with AddressSanitizer runs where this build's
# programs run: a cross build's emulator may fail to map ASan's shadow
# memory, and whether it does depends on the emulator and the target's
# runtime together (Debian 12's qemu-aarch64 runs Debian 12's aarch64 ASan;
# Debian 13's aarch64 ASan crashes under either qemu), so it is tried, not
# told by the system's name. Sets CRLFHEX_SANITIZERS's default: ASan and
# UBSan where ASan runs, UBSan alone where it does not. A value given on the
# command line or by a preset is kept as it is, untried.
function(crlfhex_default_sanitizers)
    if(DEFINED CACHE{CRLFHEX_SANITIZERS})
        return()
    endif()
    set(sanitizers "address,undefined")
    if(CRLFHEX_SANITIZE AND CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
        set(probe_dir ${CMAKE_BINARY_DIR}/asan_probe)
        # It touches the heap and the stack, which ASan's shadow covers.
        file(WRITE ${probe_dir}/asan_probe.cpp [=[
int main(int argc, char**)
{
    volatile char on_stack[16] = {};
    char* on_heap = new char[16];
    on_heap[argc] = on_stack[argc];
    int result = on_heap[argc];
    delete[] on_heap;
    return result;
}
]=])
        try_run(probe_run probe_compiled ${probe_dir}/build ${probe_dir}/asan_probe.cpp
            COMPILE_DEFINITIONS -fsanitize=address
            LINK_OPTIONS -fsanitize=address
            COMPILE_OUTPUT_VARIABLE compile_output
            RUN_OUTPUT_VARIABLE run_output)
        list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
        if(NOT probe_compiled)
            message(STATUS "AddressSanitizer: a program built with -fsanitize=address does not link "
                           "for ${CMAKE_SYSTEM_PROCESSOR}: the sanitizers are UBSan alone")
            set(sanitizers "undefined")
        elseif(NOT probe_run STREQUAL "0")
            if(probe_run MATCHES "^[0-9]+$")
                set(how "exit ${probe_run}")
            else()
                set(how "no exit status")
            endif()
            # Its first line says why, as a crash under qemu does.
            string(STRIP "${run_output}" run_output)
            string(REGEX REPLACE "\n.*" "" run_output "${run_output}")
            if(run_output)
                string(APPEND how ": ${run_output}")
            endif()
            message(STATUS "AddressSanitizer does not run under ${emulator} (${how}): "
                           "the sanitizers are UBSan alone")
            set(sanitizers "undefined")
        else()
            message(STATUS "AddressSanitizer runs under ${emulator}: the sanitizers are ASan and UBSan")
        endif()
    endif()
    set(CRLFHEX_SANITIZERS "${sanitizers}" CACHE STRING "The sanitizers of CRLFHEX_SANITIZE")
endfunction()
