// The fastest form found that keeps all of the program's rules: the standard output stream as
// the runtime sets it up, the default number format and one flush a line, but with each line
// formatted by to_chars and handed to the stream in one write, for the benchmark to measure
// the program against.
#include <charconv>
#include <climits>
#include <cstdint>
#include <iostream>

using namespace std;

int main()
{
    int32_t n = 10;
    for (;;) {
        char line[12];
        char* end = to_chars(line, line + sizeof line - 1, n).ptr;
        *end++ = '\n';
        cout.write(line, end - line).flush();
        if (!cout) {
            return 1;
        }
        n = n == INT32_MIN ? INT32_MAX : n - 1;
    }
}
