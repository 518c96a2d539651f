// Runs the countdown in a child process, the built program or countDown itself, with its
// standard output on a pipe, a file, a terminal or a socket, and checks what arrives there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

[[noreturn]] void countDown(int32_t n);

namespace {

using std::string;

// The first `lines` lines of the countdown from 10, worked out independently of the program.
string fromTen(size_t lines)
{
    string text;
    for (long long v = 10; v > 10 - static_cast<long long>(lines); --v) {
        text += std::to_string(v) + '\n';
    }
    return text;
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

Pipe makePipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    }
    return {Fd(fds[0]), Fd(fds[1])};
}

// A pseudo-terminal in raw mode, so that the terminal adds no carriage return of its own.
struct Terminal {
    Fd master, slave;
};

Terminal makeTerminal()
{
    Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.get() < 0 || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
        ADD_FAILURE() << "pseudo-terminal: " << std::strerror(errno);
        return {};
    }
    Fd slave(open(ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios mode{};
    tcgetattr(slave.get(), &mode);
    cfmakeraw(&mode);
    tcsetattr(slave.get(), TCSANOW, &mode);
    return {std::move(master), std::move(slave)};
}

// Reads until `size` bytes have come or the writer is gone.
string readUpTo(int fd, size_t size)
{
    string text(size, '\0');
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, &text[got], size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return text;
}

string readAll(int fd)
{
    string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
}

// A child process, killed and reaped when the test is done with it.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    Child& operator=(Child&&) = delete;
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    int wait()
    {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

struct Streams {
    int out = -1;  // standard output; -1 leaves it closed
    int err = -1;  // standard error; -1 sends it to /dev/null
    std::function<void()> setUp = [] {};  // runs in the child last, just before the countdown
};

// Forks a child whose standard input is /dev/null and whose signals are at their defaults,
// whatever the test runner left ignored or blocked, then runs `body` in it.
pid_t forkWith(const Streams& streams, const std::function<void()>& body)
{
    std::fflush(nullptr);  // or the child would write this process's pending output again
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) {
        signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(streams.err >= 0 ? streams.err : null, STDERR_FILENO);
    if (streams.out >= 0) {
        dup2(streams.out, STDOUT_FILENO);
    } else {
        close(STDOUT_FILENO);
    }
    if (null > STDERR_FILENO) {
        close(null);
    }
    streams.setUp();
    body();
    _exit(127);
}

Child startProgram(const Streams& streams, const std::vector<string>& args = {})
{
    return Child(forkWith(streams, [&args] {
        std::vector<char*> argv{const_cast<char*>("countdown")};
        for (const string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(COUNTDOWN_PATH, argv.data());
    }));
}

Child startCountDown(int32_t n, int out)
{
    return Child(forkWith({out}, [n] { countDown(n); }));
}

// Starts the program writing into the two pipes, and keeps only their reading ends here.
Child startInto(Pipe& out, Pipe& err)
{
    Child child = startProgram({out.write.get(), err.write.get()});
    out.write.reset();
    err.write.reset();
    return child;
}

// The output of the program with the given streams, cut after `size` bytes.
string programOutput(size_t size, Streams streams = {}, const std::vector<string>& args = {})
{
    Pipe out = makePipe();
    streams.out = out.write.get();
    Child child = startProgram(streams, args);
    out.write.reset();
    return readUpTo(out.read.get(), size);
}

// The write calls the process has made so far, refused ones too: one a line, for this
// program, while its output takes every line. None once it has ended, when Linux no longer
// tells.
std::optional<unsigned long long> writesOf(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (string line; std::getline(io, line);) {
        if (line.rfind("syscw:", 0) == 0) {
            return std::stoull(line.substr(6));
        }
    }
    return std::nullopt;
}

// Whether the child has ended, leaving it to be reaped.
bool hasEnded(pid_t pid)
{
    siginfo_t ended{};
    return waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           ended.si_pid == pid;
}

const timespec aMillisecond{0, 1'000'000};

void setNonBlocking(int fd, bool on)
{
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Reads the countdown from the pipe `fd` as a reader that keeps falling behind: `fills` times
// over, it waits until the program has made a write that the pipe refused (one more than the
// lines that have arrived account for, which a pipe tells exactly), or has ended, and then
// takes whatever has arrived. It stops early once what it took is no longer the countdown, and
// leaves `fd` non-blocking.
string readFallingBehind(pid_t pid, int fd, int fills)
{
    setNonBlocking(fd, true);
    const string expected = fromTen(300000);
    string output;
    unsigned long long refused = 0;
    for (int fill = 0; fill < fills && !hasEnded(pid); ++fill) {
        for (;;) {
            const auto writes = writesOf(pid);
            if (!writes) {
                break;  // it has ended
            }
            int queued = 0;
            ioctl(fd, FIONREAD, &queued);
            const size_t arrived = std::min(output.size() + static_cast<size_t>(queued), expected.size());
            const auto delivered = static_cast<unsigned long long>(
                std::count(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(arrived), '\n'));
            if (*writes > delivered + refused) {
                refused = *writes - delivered;
                break;
            }
            if (hasEnded(pid)) {
                break;
            }
            nanosleep(&aMillisecond, nullptr);
        }
        char chunk[65536];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0) {
            output.append(chunk, static_cast<size_t>(n));
        }
        if (expected.compare(0, output.size(), output) != 0) {
            break;
        }
    }
    return output;
}

TEST(Countdown, BeginsWithTheBytesOfTenNineEight)
{
    EXPECT_EQ(programOutput(7), "10\n9\n8\n");
}

TEST(Countdown, CountsOnPastZeroIntoNegativeValues)
{
    const string first = "10\n9\n8\n7\n6\n5\n4\n3\n2\n1\n0\n-1\n-2\n-3\n";
    EXPECT_EQ(programOutput(first.size()), first);
    const string lines = fromTen(2000);  // down to -1989, past the first four-digit values
    EXPECT_EQ(programOutput(lines.size()), lines);
}

TEST(Countdown, StartsAtTheValueGivenAndWrapsFromLowestToHighest)
{
    const std::pair<int32_t, const char*> cases[] = {
        {INT32_MIN, "-2147483648\n2147483647\n2147483646\n"},
        {INT32_MIN + 1, "-2147483647\n-2147483648\n2147483647\n"},
        {INT32_MAX, "2147483647\n2147483646\n2147483645\n"},
        {1, "1\n0\n-1\n"},
        {0, "0\n-1\n-2\n"},
        {-999, "-999\n-1000\n-1001\n"},
        {1000, "1000\n999\n998\n"},
    };
    for (const auto& [start, expected] : cases) {
        SCOPED_TRACE(start);
        Pipe out = makePipe();
        Child child = startCountDown(start, out.write.get());
        out.write.reset();
        EXPECT_EQ(readUpTo(out.read.get(), std::char_traits<char>::length(expected)), expected);
    }
}

TEST(Countdown, WritesTheSameBytesToAPipeAFileAndATerminal)
{
    const string expected = fromTen(3000);

    EXPECT_EQ(programOutput(expected.size()), expected) << "pipe";

    char path[] = "/tmp/countdown-test-XXXXXX";
    Fd file(mkstemp(path));
    ASSERT_GE(file.get(), 0);
    unlink(path);
    // The size limit ends the program by SIGXFSZ once the file holds exactly that many bytes.
    Child toFile = startProgram({file.get(), -1, [size = expected.size()] {
                                     const rlimit limit{size, size};
                                     setrlimit(RLIMIT_FSIZE, &limit);
                                 }});
    const int status = toFile.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    lseek(file.get(), 0, SEEK_SET);
    EXPECT_EQ(readAll(file.get()), expected) << "regular file";

    Terminal terminal = makeTerminal();
    Child toTerminal = startProgram({terminal.slave.get()});
    terminal.slave.reset();
    EXPECT_EQ(readUpTo(terminal.master.get(), expected.size()), expected) << "terminal";
}

// A sequenced-packet socket keeps the boundary of every write, so each message received is
// exactly what one write(2) carried.
TEST(Countdown, HandsEachLineOverInAWriteOfItsOwn)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    Fd reader(fds[0]), writer(fds[1]);
    Child child = startProgram({writer.get()});
    writer.reset();

    const string expected = fromTen(2000);
    size_t line = 0;
    for (size_t at = 0; at < expected.size(); ++line) {
        char message[64];
        // MSG_TRUNC gives the whole size of a message even if it is larger than the buffer.
        const ssize_t size = recv(reader.get(), message, sizeof message, MSG_TRUNC);
        ASSERT_GT(size, 0) << "line " << line;
        const size_t end = expected.find('\n', at) + 1;
        ASSERT_EQ(string(message, std::min(static_cast<size_t>(size), sizeof message)),
                  expected.substr(at, end - at))
            << "line " << line << " came in a write of " << size << " bytes";
        at = end;
    }
}

TEST(Countdown, IgnoresArgumentsAndStandardInput)
{
    const string expected = fromTen(1200);
    EXPECT_EQ(programOutput(expected.size(), {}, {"--help", "-n", "3", "--", "/"}), expected)
        << "arguments";
    EXPECT_EQ(programOutput(expected.size(), {-1, -1, [] { close(STDIN_FILENO); }}), expected)
        << "closed input";

    Pipe empty = makePipe();
    empty.write.reset();
    EXPECT_EQ(programOutput(expected.size(), {-1, -1, [&] { dup2(empty.read.get(), STDIN_FILENO); }}),
              expected)
        << "empty pipe as input";

    Terminal terminal = makeTerminal();
    EXPECT_EQ(programOutput(expected.size(), {-1, -1, [&] { dup2(terminal.slave.get(), STDIN_FILENO); }}),
              expected)
        << "terminal as input";
}

// A locale that groups digits, made for the test, for the locale variables to name.
class GroupingLocale : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char dir[] = "/tmp/countdown-locale-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        path_ = dir;
        const string make = "localedef -i en_US -f UTF-8 " + path_ + "/grouped.UTF-8";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(path_); }

    // The environment settings that choose the locale through `variable` alone.
    static void useLocale(const char* variable)
    {
        for (const char* other : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
            unsetenv(other);
        }
        setenv("LOCPATH", path_.c_str(), 1);
        setenv(variable, "grouped.UTF-8", 1);
    }

    static string path_;
};

string GroupingLocale::path_;

TEST_F(GroupingLocale, ChangesNothingInTheOutput)
{
    const string expected = fromTen(1200);  // down to -1189
    for (const char* variable : {"LC_ALL", "LANG", "LC_NUMERIC"}) {
        SCOPED_TRACE(variable);
        // A program that follows the locale does group digits here, or the check below proves nothing.
        Pipe grouped = makePipe();
        Child formatter(forkWith({grouped.write.get(), -1, [variable] { useLocale(variable); }}, [] {
            execl("/usr/bin/printf", "printf", "%'d", "-1000", nullptr);
        }));
        grouped.write.reset();
        ASSERT_EQ(readAll(grouped.read.get()), "-1,000");

        EXPECT_EQ(programOutput(expected.size(), {-1, -1, [variable] { useLocale(variable); }}), expected);
    }
}

TEST(Countdown, SignalLeavesOnlyWholeConsecutiveLines)
{
    for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
        for (size_t before : {1, 5000, 300000}) {
            SCOPED_TRACE(string(strsignal(sig)) + " after " + std::to_string(before) + " bytes");
            Pipe out = makePipe(), err = makePipe();
            Child child = startInto(out, err);

            string output = readUpTo(out.read.get(), before);
            kill(child.pid(), sig);
            output += readAll(out.read.get());
            const int status = child.wait();

            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
            EXPECT_GE(output.size(), before);
            EXPECT_EQ(output, fromTen(static_cast<size_t>(std::count(output.begin(), output.end(), '\n'))));
            EXPECT_EQ(readAll(err.read.get()), "");
        }
    }
}

TEST(Countdown, EndsByBrokenPipeSilentlyWhenTheReaderGoes)
{
    const struct {
        const char* when;
        bool nonBlocking;
        size_t before;
    } cases[] = {
        {"after the first byte", false, 1},
        {"after many lines", false, 100000},
        {"while it waits for a full non-blocking pipe", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        Pipe out = makePipe(), err = makePipe();
        setNonBlocking(out.write.get(), c.nonBlocking);
        Child child = startInto(out, err);

        if (c.nonBlocking) {
            readFallingBehind(child.pid(), out.read.get(), 1);
            ASSERT_FALSE(hasEnded(child.pid())) << "it stopped instead of waiting";
        } else {
            EXPECT_EQ(readUpTo(out.read.get(), c.before).size(), c.before);
        }
        out.read.reset();
        const int status = child.wait();

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
        EXPECT_EQ(readAll(err.read.get()), "");
    }
}

// A pipe takes a write of a line whole or not at all, so the program can wait for a full one
// to take more and write the line again.
TEST(Countdown, WaitsForAFullNonBlockingPipeAndWritesEveryLineOnce)
{
    Pipe out = makePipe();
    setNonBlocking(out.write.get(), true);
    Child child = startProgram({out.write.get()});
    out.write.reset();

    const string output = readFallingBehind(child.pid(), out.read.get(), 20);
    ASSERT_FALSE(hasEnded(child.pid())) << "it stopped";
    EXPECT_EQ(output, fromTen(static_cast<size_t>(std::count(output.begin(), output.end(), '\n'))));
}

// Whether the process sleeps in poll(2) or select(2), as one waiting for its output does.
bool waitsForReadiness(pid_t pid)
{
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    syscall >> number;
    return number == SYS_poll || number == SYS_ppoll || number == SYS_select || number == SYS_pselect6;
}

// A terminal may take part of a line before it refuses the rest, so writing the line again
// would repeat its start: the program stops instead, as for any failed write.
TEST(Countdown, StopsWithoutRepeatingALineWhenANonBlockingTerminalIsFull)
{
    Terminal terminal = makeTerminal();
    setNonBlocking(terminal.slave.get(), true);
    Pipe err = makePipe();
    Child child = startProgram({terminal.slave.get(), err.write.get()});
    terminal.slave.reset();
    err.write.reset();

    // The reader takes nothing until the program has ended, or waits for the terminal to take
    // more, as it must not.
    while (!hasEnded(child.pid()) && !waitsForReadiness(child.pid())) {
        nanosleep(&aMillisecond, nullptr);
    }
    ASSERT_TRUE(hasEnded(child.pid())) << "it waits for the terminal instead of stopping";
    const string output = readAll(terminal.master.get());
    const int status = child.wait();

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(readAll(err.read.get()), "countdown: write error: Resource temporarily unavailable\n");
    // Whole lines in order, and perhaps the start of the next one, which the terminal took.
    const string expected = fromTen(static_cast<size_t>(std::count(output.begin(), output.end(), '\n')) + 1);
    EXPECT_EQ(output, expected.substr(0, output.size()));
    EXPECT_GT(output.size(), 0U);
}

TEST(Countdown, StopsWithStatusOneAndOneLineWhenOutputFails)
{
    Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    Pipe gone = makePipe();
    gone.read.reset();
    const struct {
        const char* what;
        int out;
        std::function<void()> setUp;
        const char* message;
    } cases[] = {
        {"disk full", full.get(), [] {}, "countdown: write error: No space left on device\n"},
        {"output closed", -1, [] {}, "countdown: write error: Bad file descriptor\n"},
        {"reader gone, SIGPIPE ignored", gone.write.get(), [] { signal(SIGPIPE, SIG_IGN); },
         "countdown: write error: Broken pipe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe err = makePipe();
        Child child = startProgram({c.out, err.write.get(), c.setUp});
        err.write.reset();
        const string message = readAll(err.read.get());
        const int status = child.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(message, c.message);
    }
}

struct Memory {
    string rss, peakRss, stack;
};

Memory memoryOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    Memory memory;
    for (string line; std::getline(status, line);) {
        const auto value = [&line] { return line.substr(line.find(':') + 1); };
        if (line.rfind("VmRSS:", 0) == 0) {
            memory.rss = value();
        } else if (line.rfind("VmHWM:", 0) == 0) {
            memory.peakRss = value();
        } else if (line.rfind("VmStk:", 0) == 0) {
            memory.stack = value();
        }
    }
    return memory;
}

// Waits, a millisecond at a time, until the program has written `lines` lines; false if it
// has ended before that.
bool waitForLines(pid_t pid, unsigned long long lines)
{
    for (;;) {
        const auto writes = writesOf(pid);
        if (!writes) {
            return false;
        }
        if (*writes >= lines) {
            return true;
        }
        nanosleep(&aMillisecond, nullptr);
    }
}

TEST(Countdown, KeepsItsMemoryConstant)
{
    Fd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    Child child = startProgram({null.get()});

    ASSERT_TRUE(waitForLines(child.pid(), 100));
    const Memory early = memoryOf(child.pid());
    ASSERT_FALSE(early.rss.empty() || early.peakRss.empty() || early.stack.empty());
    ASSERT_TRUE(waitForLines(child.pid(), 10'000'000));
    const Memory late = memoryOf(child.pid());

    EXPECT_EQ(late.rss, early.rss);
    EXPECT_EQ(late.peakRss, early.peakRss);
    EXPECT_EQ(late.stack, early.stack);
}

}  // namespace
