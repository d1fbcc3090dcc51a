// crlfhex: reads "input.txt" and writes, for each record, the hexadecimal
// codes of CR, LF and the record's number to standard output. It takes no
// arguments; any given are ignored.
#include "program.h"

int main() {
    return crlfhex::run_program();
}
