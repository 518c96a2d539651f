#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

using namespace std;

[[noreturn]] void countDown(int32_t n);

int main()
{
    countDown(10);
}

// Writes n and then every lower value, one flushed line each, for ever.
void countDown(int32_t n)
{
    for (;;) {
        cout << n << endl;
        if (!cout) {
            // Stop like any Unix output tool rather than drop every later line.
            const int error = errno;  // before anything else can change it
            // One string, so that the message reaches standard error in one write.
            cerr << string("countdown: write error: ") + strerror(error) + '\n';
            exit(EXIT_FAILURE);
        }
        // n - 1 would overflow at the lowest value, so wrap to the highest by hand.
        n = n == INT32_MIN ? INT32_MAX : n - 1;
    }
}
