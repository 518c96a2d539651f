// The fastest a program can keep the rule of one write(2) per line: the countdown with a
// hand-written formatter and a bare system call, for the benchmark to measure against.
#include <unistd.h>

#include <climits>
#include <cstdint>

int main()
{
    int32_t n = 10;
    for (;;) {
        char line[12];
        char* first = line + sizeof line;
        *--first = '\n';
        // Work on the magnitude as unsigned, which holds that of the lowest value too.
        uint32_t magnitude = n < 0 ? 0U - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
        do {
            *--first = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (n < 0) {
            *--first = '-';
        }
        if (write(STDOUT_FILENO, first, static_cast<size_t>(line + sizeof line - first)) < 0) {
            return 1;
        }
        n = n == INT32_MIN ? INT32_MAX : n - 1;
    }
}
