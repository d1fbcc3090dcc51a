#include "program.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "convert.h"
#include "platform.h"

namespace crlfhex {

namespace {

// The form perror() would give, with the errno that belongs to the failure
// rather than whatever errno holds by now. If standard error fails too,
// there is no one left to tell.
void report(const char* what, int error) {
    (void)std::fprintf(stderr, "%s: %s\n", what, std::strerror(error));
}

}  // namespace

int run_program(fast_paths paths) {
    int error = 0;
    int input = open_input("input.txt", error);
    if (input < 0) {
        report("Error opening file", error);
        return 1;
    }
    const stream_facts facts = inspect_streams(input, standard_output);
    if (facts.output_is_the_input) {
        // Each write would be read back as more input, without end; and a
        // `> input.txt` has already emptied it, which must not pass for a
        // conversion that went well.
        (void)std::fputs("Error opening file: input.txt is also the output\n", stderr);
        close_input(input);
        return 1;
    }
    prepare_standard_output();
    int output = standard_output;
    const output_kind destination =
        facts.output_extends_a_file ? output_kind::growing_file : output_kind::other;
    conversion_options options =
        options_for_input_size(facts.input_size, facts.block_size, destination);
    options.paths = paths;
    conversion_result result = convert_stream(
        {read_descriptor, &input}, {write_descriptor, &output, close_descriptor}, options);
    close_input(input);
    if (result.memory_error != 0) {
        report("Error allocating memory", result.memory_error);
    }
    if (result.read_error != 0) {
        report("Error reading file", result.read_error);
    }
    if (result.write_error != 0) {
        report("Error writing output", result.write_error);
    }
    bool failed = result.memory_error != 0 || result.read_error != 0 || result.write_error != 0;
    return failed ? 1 : 0;
}

}  // namespace crlfhex
