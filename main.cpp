#include <sys/poll.h>
#include <sys/stat.h>
#include <unistd.h>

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
            int error = errno;  // before anything else can change it
            struct stat output {};
            // A non-blocking pipe that is full refuses a line whole, since a write of up to
            // PIPE_BUF bytes goes all or nothing there, and the stream drops what it could not
            // write: once there is room the same line goes again. Elsewhere part of it may
            // have gone out already.
            if (error == EAGAIN && fstat(STDOUT_FILENO, &output) == 0 && S_ISFIFO(output.st_mode)) {
                pollfd room{STDOUT_FILENO, POLLOUT, 0};
                if (poll(&room, 1, -1) > 0) {
                    cout.clear();
                    continue;
                }
                // Writing again without waiting would spin for as long as the reader stalls.
                // With no handler installed, the kernel restarts a wait that a signal breaks
                // into, so EINTR comes only from a tracer or a sandbox, which may refuse every
                // wait: it ends the countdown as an interrupted write does.
                error = errno;
            }
            // Stop like any Unix output tool rather than drop every later line.
            // One string, so that the message reaches standard error in one write.
            cerr << string("countdown: write error: ") + strerror(error) + '\n';
            exit(EXIT_FAILURE);
        }
        // n - 1 would overflow at the lowest value, so wrap to the highest by hand.
        n = n == INT32_MIN ? INT32_MAX : n - 1;
    }
}
