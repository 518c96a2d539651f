// Runs the countdown in a child process, the built program or countDown itself, with its
// standard output on a pipe, a file, a terminal or a socket, and checks what arrives there.
// Every wait here gives up after `patience` without progress, so that a wrong program fails
// a test within seconds, saying where its output first differs, instead of hanging it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

[[noreturn]] void countDown(int32_t n);

namespace {

using std::string;
using Clock = std::chrono::steady_clock;

// How long a wait goes on without the program doing what it waits for: far beyond what a
// right program takes even on a loaded machine, and short enough to fail a wrong one fast.
constexpr auto patience = std::chrono::seconds(10);
constexpr int patienceMs = 10'000;

// The first `lines` lines of the countdown from `start`, worked out independently of the
// program: the count wraps from -2147483648 to 2147483647.
string countdownFrom(int32_t start, size_t lines)
{
    string text;
    long long v = start;
    for (size_t i = 0; i < lines; ++i, --v) {
        if (v < INT32_MIN) {
            v += 1LL << 32;
        }
        text += std::to_string(v) + '\n';
    }
    return text;
}

string fromTen(size_t lines) { return countdownFrom(10, lines); }

size_t linesIn(const string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// A few bytes of `text` from `at`, quoted and escaped, for a failure message.
string excerpt(const string& text, size_t at)
{
    std::ostringstream quoted;
    quoted << '"';
    for (char c : text.substr(at, 24)) {
        if (c == '\n') {
            quoted << "\\n";
        } else if (c >= ' ' && c <= '~') {
            quoted << c;
        } else {
            quoted << "\\x" << std::hex << (static_cast<unsigned>(c) & 0xffU) << std::dec;
        }
    }
    quoted << (at + 24 < text.size() ? "\"…" : "\"");
    return quoted.str();
}

// Equality of two texts that may be megabytes long, reported as where they first differ and
// a few bytes of each from the start of that line, rather than as a diff of the whole.
testing::AssertionResult sameText(const string& actual, const string& expected)
{
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto at = static_cast<size_t>(mismatch.first - actual.begin());
    const size_t lineStart = at == 0 ? 0 : actual.rfind('\n', at - 1) + 1;  // npos + 1 is 0
    return testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size() << " were expected, first differing at offset "
           << at << " (line " << linesIn(actual.substr(0, at)) + 1 << "): expected "
           << excerpt(expected, lineStart) << ", got " << excerpt(actual, lineStart);
}

// Whether `output` is whole lines of the countdown from 10 and nothing else.
testing::AssertionResult isCountdown(const string& output) { return sameText(output, fromTen(linesIn(output))); }

// Waits until `condition` holds, checking every millisecond; false if it still does not after
// `patience`.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + patience;
    const timespec aMillisecond{0, 1'000'000};
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        nanosleep(&aMillisecond, nullptr);
    }
    return true;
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

// A pseudo-terminal in raw mode, so that the terminal adds no carriage return of its own;
// `raw` tells whether the system made it so (an emulator may not know the C library's calls).
struct Terminal {
    Fd master, slave;
    bool raw = false;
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
    termios made{};
    const bool raw = tcgetattr(slave.get(), &made) == 0 && (made.c_oflag & OPOST) == 0;
    return {std::move(master), std::move(slave), raw};
}

// Whether `fd` has something to read, or has reached its end, within `patience`.
bool readable(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    int n = 0;
    while ((n = poll(&ready, 1, patienceMs)) < 0 && errno == EINTR) {
    }
    return n > 0;
}

// Reads until `size` bytes have come, the writer is gone, or nothing has come for `patience`.
string readUpTo(int fd, size_t size)
{
    string text(size, '\0');
    size_t got = 0;
    while (got < size && readable(fd)) {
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

// Reads until the writer is gone, or nothing has come for `patience`.
string readAll(int fd)
{
    string text;
    char chunk[65536];
    while (readable(fd)) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

// Whether the child has ended, leaving it to be reaped.
bool hasEnded(pid_t pid)
{
    siginfo_t ended{};
    return waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           ended.si_pid == pid;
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
    // Its status once it has ended; a failure, and SIGKILL's status, if it goes on past
    // `patience`.
    int wait()
    {
        if (!eventually([this] { return hasEnded(pid_); })) {
            ADD_FAILURE() << "it is still running after " << patience.count() << " s";
            kill(pid_, SIGKILL);
        }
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

// The program under test: the one built here, or the one that COUNTDOWN names, such as an
// installed package's.
const char* program()
{
    const char* named = std::getenv("COUNTDOWN");
    return named != nullptr && *named != '\0' ? named : COUNTDOWN_PATH;
}

Child startProgram(const Streams& streams, const std::vector<string>& args = {})
{
    return Child(forkWith(streams, [&args] {
        std::vector<char*> argv{const_cast<char*>("countdown")};
        for (const string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(program(), argv.data());
    }));
}

Child startCountDown(int32_t n, int out)
{
    return Child(forkWith({out}, [n] { countDown(n); }));
}

// Starts the program writing into the two pipes, and keeps only their reading ends here.
Child startInto(Pipe& out, Pipe& err, std::function<void()> setUp = [] {})
{
    Child child = startProgram({out.write.get(), err.write.get(), std::move(setUp)});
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

// Confines the calling process so that the system call `number` fails with `error`, for
// every call or, with `fd`, for the calls whose first argument is that descriptor.
void failSystemCall(long number, int error, std::optional<int> fd = std::nullopt)
{
    constexpr auto nr = static_cast<uint32_t>(offsetof(seccomp_data, nr));
    // The low half of the first argument, wherever the byte order puts it.
    constexpr auto arg0 = static_cast<uint32_t>(
        offsetof(seccomp_data, args) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0));
    const auto fail = SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA);
    const uint8_t pastTheCheck = fd ? 3 : 1;
    std::vector<sock_filter> code{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nr),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, pastTheCheck),
    };
    if (fd) {
        code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg0));
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(*fd), 0, 1));
    }
    code.push_back(BPF_STMT(BPF_RET | BPF_K, fail));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::perror("seccomp");
        _exit(126);
    }
}

// Whether a process may confine itself with a seccomp filter here: qemu-user, say, refuses.
bool filtersWork()
{
    static const bool works = [] {
        const pid_t pid = fork();
        if (pid == 0) {
            sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
            const sock_fprog program{1, &allow};
            _exit(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                          prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0
                      ? 0
                      : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return works;
}

// Cases left out where this system cannot do what they need, said when the test ends.
class LeftOut {
public:
    // Whether the case `what` is to be left out, since what it needs is not `possible` here;
    // notes it if so.
    bool unless(bool possible, const string& what)
    {
        if (!possible) {
            cases_ += (cases_.empty() ? "" : ", ") + what;
        }
        return !possible;
    }
    bool withoutFilters(const string& what) { return unless(filtersWork(), what + " (needs a seccomp filter)"); }
    // Marks the test skipped, not passed, when it left a case out.
    void report() const
    {
        if (!cases_.empty()) {
            GTEST_SKIP() << "left out, since this system cannot do what they need: " << cases_;
        }
    }

private:
    string cases_;
};

// The system calls by which a program waits for its output to take more.
const std::vector<long> waitingCalls{
#ifdef SYS_poll
    SYS_poll,
#endif
#ifdef SYS_ppoll_time64
    SYS_ppoll_time64,
#endif
    SYS_ppoll,
};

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

void setNonBlocking(int fd, bool on)
{
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Whether the process sleeps until a descriptor is ready, as in poll(2) or select(2): the
// kernel names where it sleeps, whatever call brought it there.
bool waitsForReadiness(pid_t pid)
{
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    string where;
    wchan >> where;
    return where.find("poll") != string::npos || where.find("select") != string::npos;
}

// Waits until the program, having made more than `writes` writes, sleeps waiting for its
// output to take more; false if it ends first or has not come to that within `patience`.
bool waitsAfter(pid_t pid, unsigned long long writes)
{
    return eventually([&] {
               const auto made = writesOf(pid);
               return hasEnded(pid) || (made && *made > writes && waitsForReadiness(pid));
           }) &&
           !hasEnded(pid);
}

// Reads the countdown from the pipe `fd` as a reader that keeps falling behind: `fills` times
// over, it waits until the program sleeps waiting for the full pipe, and then takes whatever
// has arrived. It stops early, with a failure, when the program does not come to wait, and
// once what it took is no longer the countdown; it leaves `fd` non-blocking.
string readFallingBehind(pid_t pid, int fd, int fills)
{
    setNonBlocking(fd, true);
    string output;
    unsigned long long writes = 0;
    for (int fill = 0; fill < fills; ++fill) {
        if (!waitsAfter(pid, writes)) {
            ADD_FAILURE() << "after " << fill << " fills of the pipe, it did not wait for it to take more";
            break;
        }
        writes = writesOf(pid).value_or(0);
        char chunk[65536];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0) {
            output.append(chunk, static_cast<size_t>(n));
        }
        if (!isCountdown(output)) {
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
    EXPECT_TRUE(sameText(programOutput(lines.size()), lines));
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

    EXPECT_TRUE(sameText(programOutput(expected.size()), expected)) << "pipe";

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
    EXPECT_TRUE(sameText(readAll(file.get()), expected)) << "regular file";

    Terminal terminal = makeTerminal();
    LeftOut leftOut;
    if (!leftOut.unless(terminal.raw, "terminal (needs a raw terminal)")) {
        Child toTerminal = startProgram({terminal.slave.get()});
        terminal.slave.reset();
        EXPECT_TRUE(sameText(readUpTo(terminal.master.get(), expected.size()), expected)) << "terminal";
    }
    leftOut.report();
}

// A sequenced-packet socket keeps the boundary of every write, so each message received is
// exactly what one write(2) carried: from 10 through zero, and through the wrap.
TEST(Countdown, HandsEachLineOverInAWriteOfItsOwn)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"the program, from 10", 10},
        {"countDown, from just above the lowest value", INT32_MIN + 1000},
    };
    for (const auto& [what, start] : cases) {
        SCOPED_TRACE(what);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        Fd reader(fds[0]), writer(fds[1]);
        Child child = start == 10 ? startProgram({writer.get()}) : startCountDown(start, writer.get());
        writer.reset();

        const string expected = countdownFrom(start, 2000);
        size_t line = 1;
        for (size_t at = 0; at < expected.size(); ++line) {
            const size_t end = expected.find('\n', at) + 1;
            const string wanted = expected.substr(at, end - at);
            ASSERT_TRUE(readable(reader.get())) << "line " << line << ": nothing came within " << patience.count()
                                                << " s; expected " << excerpt(wanted, 0);
            char message[64];
            // MSG_TRUNC gives the whole size of a message even if it is larger than the buffer.
            const ssize_t size = recv(reader.get(), message, sizeof message, MSG_TRUNC);
            ASSERT_GT(size, 0) << "line " << line << ": the writer is gone; expected " << excerpt(wanted, 0);
            const string got(message, std::min(static_cast<size_t>(size), sizeof message));
            ASSERT_EQ(got, wanted) << "line " << line << " came in a write of " << size << " bytes";
            at = end;
        }
    }
}

TEST(Countdown, IgnoresArgumentsAndStandardInput)
{
    const string expected = fromTen(1200);
    EXPECT_TRUE(sameText(programOutput(expected.size(), {}, {"--help", "-n", "3", "--", "/"}), expected))
        << "arguments";
    EXPECT_TRUE(sameText(programOutput(expected.size(), {-1, -1, [] { close(STDIN_FILENO); }}), expected))
        << "closed input";

    Pipe empty = makePipe();
    empty.write.reset();
    EXPECT_TRUE(sameText(
        programOutput(expected.size(), {-1, -1, [&] { dup2(empty.read.get(), STDIN_FILENO); }}), expected))
        << "empty pipe as input";

    Terminal terminal = makeTerminal();
    EXPECT_TRUE(sameText(
        programOutput(expected.size(), {-1, -1, [&] { dup2(terminal.slave.get(), STDIN_FILENO); }}), expected))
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

        EXPECT_TRUE(
            sameText(programOutput(expected.size(), {-1, -1, [variable] { useLocale(variable); }}), expected));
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
            EXPECT_TRUE(isCountdown(output));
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
            ASSERT_TRUE(waitsAfter(child.pid(), 0)) << "it did not wait for the full pipe";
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
    EXPECT_TRUE(isCountdown(output));
}

// When the wait for a full pipe fails, as it does in a sandbox that denies it or once the
// limit on open files is below one, the program stops rather than try the write again and
// again. It waits in poll(2), which the C library may make as ppoll(2).
TEST(Countdown, StopsWithStatusOneWhenItCannotWaitForAFullPipe)
{
    const auto deny = [](int error) {
        return [error] {
            for (long call : waitingCalls) {
                failSystemCall(call, error);
            }
        };
    };
    const struct {
        const char* what;
        std::function<void()> setUp;
        bool lowerFileLimit;
        const char* message;
    } cases[] = {
        {"poll denied", deny(EPERM), false, "countdown: write error: Operation not permitted\n"},
        {"poll unknown", deny(ENOSYS), false, "countdown: write error: Function not implemented\n"},
        // LeakSanitizer, in a sanitized build, needs a descriptor of its own to check at exit.
        {"file limit lowered to 0 while it waits", [] { setenv("LSAN_OPTIONS", "detect_leaks=0", 1); }, true,
         "countdown: write error: Invalid argument\n"},
    };
    LeftOut leftOut;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.lowerFileLimit && leftOut.withoutFilters(c.what)) {
            continue;
        }
        Pipe out = makePipe(), err = makePipe();
        setNonBlocking(out.write.get(), true);
        Child child = startInto(out, err, c.setUp);
        if (c.lowerFileLimit) {
            ASSERT_TRUE(waitsAfter(child.pid(), 0)) << "it did not wait for the full pipe";
            const rlimit none{0, 0};
            ASSERT_EQ(prlimit(child.pid(), RLIMIT_NOFILE, &none, nullptr), 0) << std::strerror(errno);
            // Room for more lines, after which it has to wait again, with poll now refused.
            char page[4096];
            ASSERT_EQ(read(out.read.get(), page, sizeof page), static_cast<ssize_t>(sizeof page));
        }
        const int status = child.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(readAll(err.read.get()), c.message);
        if (HasFailure()) {
            break;  // one case shows the fault, without a wait for each of the others
        }
    }
    leftOut.report();
}

// A terminal may take part of a line before it refuses the rest, so writing the line again
// would repeat its start: the program stops instead, as for any failed write.
TEST(Countdown, StopsWithoutRepeatingALineWhenANonBlockingTerminalIsFull)
{
    Terminal terminal = makeTerminal();
    if (!terminal.raw) {
        GTEST_SKIP() << "the terminal cannot be made raw here";
    }
    setNonBlocking(terminal.slave.get(), true);
    Pipe err = makePipe();
    Child child = startProgram({terminal.slave.get(), err.write.get()});
    terminal.slave.reset();
    err.write.reset();

    // The reader takes nothing until the program has ended, or waits for the terminal to take
    // more, as it must not.
    ASSERT_TRUE(eventually([&] { return hasEnded(child.pid()) || waitsForReadiness(child.pid()); }))
        << "it neither stopped nor waited";
    ASSERT_TRUE(hasEnded(child.pid())) << "it waits for the terminal instead of stopping";
    const string output = readAll(terminal.master.get());
    const int status = child.wait();

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(readAll(err.read.get()), "countdown: write error: Resource temporarily unavailable\n");
    // Whole lines in order, and perhaps the start of the next one, which the terminal took.
    const string expected = fromTen(linesIn(output) + 1);
    EXPECT_TRUE(sameText(output, expected.substr(0, output.size())));
    EXPECT_GT(output.size(), 0U);
}

// A write interrupted before it takes anything can come only from a tracer or a sandbox,
// since the program has no signal handlers; it stops there as for any failed write, and so
// never spins on a write that always fails.
TEST(Countdown, StopsWithStatusOneAndOneLineWhenOutputFails)
{
    Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    Pipe gone = makePipe();
    gone.read.reset();
    Pipe untouched = makePipe();
    const struct {
        const char* what;
        int out;
        std::function<void()> setUp;
        const char* message;
        bool filtered;
    } cases[] = {
        {"disk full", full.get(), [] {}, "countdown: write error: No space left on device\n", false},
        {"output closed", -1, [] {}, "countdown: write error: Bad file descriptor\n", false},
        {"reader gone, SIGPIPE ignored", gone.write.get(), [] { signal(SIGPIPE, SIG_IGN); },
         "countdown: write error: Broken pipe\n", false},
        {"write interrupted", untouched.write.get(), [] { failSystemCall(SYS_write, EINTR, STDOUT_FILENO); },
         "countdown: write error: Interrupted system call\n", true},
    };
    LeftOut leftOut;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.filtered && leftOut.withoutFilters(c.what)) {
            continue;
        }
        Pipe err = makePipe();
        Child child = startProgram({c.out, err.write.get(), c.setUp});
        err.write.reset();
        const string message = readAll(err.read.get());
        const int status = child.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(message, c.message);
    }
    untouched.write.reset();
    EXPECT_EQ(readAll(untouched.read.get()), "") << "an interrupted write took something";
    leftOut.report();
}

// What grows when a program keeps more memory as it runs, in kB: the sizes of its mappings,
// heap and stack, which Linux counts exactly, and its resident anonymous memory, which
// smaps_rollup counts exactly by walking the mappings (VmRSS and VmHWM are approximate sums of
// per-CPU counters).
std::map<string, long> memoryOf(pid_t pid)
{
    const string proc = "/proc/" + std::to_string(pid);
    std::map<string, long> memory;
    const auto pick = [&memory](const string& file, std::initializer_list<const char*> fields) {
        std::ifstream in(file);
        for (string line; std::getline(in, line);) {
            for (const char* field : fields) {
                if (line.rfind(field, 0) == 0) {
                    memory[field] = std::stol(line.substr(line.find(':') + 1));
                }
            }
        }
    };
    pick(proc + "/status", {"VmSize:", "VmData:", "VmStk:"});
    pick(proc + "/smaps_rollup", {"Anonymous:"});
    return memory;
}

// Whether the process runs under an emulator, as qemu-user runs another architecture's
// program: then it is the emulator's executable that the process runs.
bool emulated(pid_t pid)
{
    std::error_code failed;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", failed) !=
           std::filesystem::canonical(program(), failed);
}

// Waits until the program has made `lines` writes, one a line; false, with a failure, if it
// ends before that or makes none for `patience`.
bool waitForLines(pid_t pid, unsigned long long lines)
{
    unsigned long long made = 0;
    for (;;) {
        const unsigned long long before = made;
        if (!eventually([&] {
                made = writesOf(pid).value_or(0);
                return made >= lines || made > before || hasEnded(pid);
            }) ||
            hasEnded(pid)) {
            ADD_FAILURE() << "it stopped writing after " << made << " lines";
            return false;
        }
        if (made >= lines) {
            return true;
        }
    }
}

TEST(Countdown, KeepsItsMemoryConstant)
{
    Fd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    Child child = startProgram({null.get()});

    ASSERT_TRUE(waitForLines(child.pid(), 100));
    const auto early = memoryOf(child.pid());
    ASSERT_EQ(early.size(), 4U);
    // A byte kept for every line, or a frame, would show as megabytes long before this. An
    // emulator keeps memory of its own as it translates, so there each figure may move by a
    // megabyte at most; natively it must not move at all.
    ASSERT_TRUE(waitForLines(child.pid(), 3'000'000));
    const long margin = emulated(child.pid()) ? 1024 : 0;
    const auto late = memoryOf(child.pid());
    for (const auto& [field, kb] : early) {
        EXPECT_LE(std::abs(late.at(field) - kb), margin)
            << field << " went from " << kb << " kB to " << late.at(field) << " kB";
    }
}

}  // namespace
