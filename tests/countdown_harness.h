// The means by which countdown_test.cpp runs the countdown and watches it: child processes
// and how they end, pipes, sockets and terminals for their output, bounded reads, seccomp
// filters and what /proc tells of a running process.
//
// Every wait gives up after `patience` without progress, every read of the program's output
// stops after a number of bytes as well, and all the waits of one test end by its deadline, so
// that a wrong program, or one merely slow, fails a test within seconds, saying what it did,
// instead of hanging it, filling the memory or running into the test runner's timeout.
#ifndef COUNTDOWN_HARNESS_H
#define COUNTDOWN_HARNESS_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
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
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

[[noreturn]] void countDown(int32_t n);

namespace harness {

using std::string;
using Clock = std::chrono::steady_clock;

// How long a wait goes on without the program doing what it waits for: far beyond what a
// right program takes even on a loaded machine, and short enough to fail a wrong one fast.
constexpr auto patience = std::chrono::seconds(10);
constexpr int patienceMs = 10'000;
// How long one test waits for the program in all: what a right program needs many times over,
// and well within the test runner's timeout, so that a slow one fails with a message.
constexpr auto budget = std::chrono::seconds(40);

// When the test under way stops waiting: `budget` after its first wait.
inline Clock::time_point deadline()
{
    static const testing::TestInfo* test = nullptr;
    static Clock::time_point end;
    const testing::TestInfo* now = testing::UnitTest::GetInstance()->current_test_info();
    if (now != test) {
        test = now;
        end = Clock::now() + budget;
    }
    return end;
}

// Whether the test still has time to wait; once it has none, fails it, saying so once.
inline bool inTime()
{
    // clang-tidy 11 takes the 0 that C++20 compares `<=>`'s result with for a null pointer.
    // NOLINTNEXTLINE(modernize-use-nullptr)
    if (Clock::now() < deadline()) {
        return true;
    }
    static const testing::TestInfo* told = nullptr;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test != told) {
        told = test;
        ADD_FAILURE() << "the test's " << budget.count() << " s were up before the program had done what the test "
                      << "waited for, so it waited no longer";
    }
    return false;
}

// How many milliseconds a wait may go on: `patience`, or less where the deadline comes first.
inline int waitMs()
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline() - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, patienceMs));
}

// ---- The countdown as text ----

// The first `lines` lines of the countdown from `start`, worked out independently of the
// program: the count wraps from -2147483648 to 2147483647.
inline string countdownFrom(int32_t start, size_t lines)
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

inline string fromTen(size_t lines) { return countdownFrom(10, lines); }

inline size_t linesIn(const string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A few bytes of `text` from `at`, quoted and escaped, for a failure message.
inline string excerpt(const string& text, size_t at = 0, size_t length = 24)
{
    std::ostringstream quoted;
    quoted << '"';
    for (char c : text.substr(std::min(at, text.size()), length)) {
        if (c == '\n') {
            quoted << "\\n";
        } else if (c >= ' ' && c <= '~') {
            quoted << c;
        } else {
            quoted << "\\x" << std::hex << (static_cast<unsigned>(c) & 0xffU) << std::dec;
        }
    }
    quoted << (at + length < text.size() ? "\"…" : "\"");
    return quoted.str();
}

// Equality of two texts that may be megabytes long, reported as where they first differ and
// a few bytes of each from the start of that line, rather than as a diff of the whole.
inline testing::AssertionResult sameText(const string& actual, const string& expected)
{
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    const auto mismatch = std::ranges::mismatch(actual, expected);
    const auto at = static_cast<size_t>(mismatch.in1 - actual.begin());
    const size_t lineStart = at == 0 ? 0 : actual.rfind('\n', at - 1) + 1;  // npos + 1 is 0
    return testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size() << " were expected, first differing at offset "
           << at << " (line " << linesIn(actual.substr(0, at)) + 1 << "): expected "
           << excerpt(expected, lineStart) << ", got " << excerpt(actual, lineStart);
}

// Whether `output` is whole lines of the countdown from 10 and nothing else.
inline testing::AssertionResult isCountdown(const string& output)
{
    return sameText(output, fromTen(linesIn(output)));
}

// ---- Waiting ----

// Waits until `condition` holds, checking every millisecond; false if it still does not after
// `patience`, or by the deadline.
inline bool eventually(const std::function<bool()>& condition)
{
    const auto end = std::min(Clock::now() + patience, deadline());
    const timespec aMillisecond{.tv_sec = 0, .tv_nsec = 1'000'000};
    while (!condition()) {
        // NOLINTNEXTLINE(modernize-use-nullptr): as in inTime()
        if (Clock::now() > end) {
            inTime();
            return false;
        }
        nanosleep(&aMillisecond, nullptr);
    }
    return true;
}

// ---- Descriptors: pipes, sockets, terminals ----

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
    [[nodiscard]] int get() const { return fd_; }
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

// Two connected ends: of a pipe, `read` and `write`; of a socket pair, the test's end and the
// program's.
struct Pipe {
    Fd read, write;
};

inline Pipe makePipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    }
    return {.read = Fd(fds[0]), .write = Fd(fds[1])};
}

// A connected pair of Unix sockets of `type`, such as SOCK_STREAM or SOCK_SEQPACKET, which
// keeps the boundary of every write: `read` for the test, `write` for the program.
inline Pipe makeSocketPair(int type)
{
    int fds[2];
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
    }
    return {.read = Fd(fds[0]), .write = Fd(fds[1])};
}

// A TCP connection on the loopback, accepted here: `read` for the test, `write` for the program;
// none where the system has no loopback network, with the reason in `why`.
inline std::optional<Pipe> makeLoopbackConnection(string& why)
{
    Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    Fd writer(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* named = reinterpret_cast<sockaddr*>(&address);
    // The connection is made within the kernel before connect returns, so one thread can do it.
    if (listener.get() < 0 || writer.get() < 0 || bind(listener.get(), named, size) != 0 ||
        listen(listener.get(), 1) != 0 || getsockname(listener.get(), named, &size) != 0 ||
        connect(writer.get(), named, size) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    Fd reader(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (reader.get() < 0) {
        why = string("accept: ") + std::strerror(errno);
        return std::nullopt;
    }
    return Pipe{.read = std::move(reader), .write = std::move(writer)};
}

// How many bytes have come on the socket or pipe `fd` and wait there unread.
inline int unreadBytes(int fd)
{
    int bytes = 0;
    return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : 0;
}

inline void setNonBlocking(int fd, bool on)
{
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// A pseudo-terminal in raw mode, so that the terminal adds no carriage return of its own;
// `raw` tells whether the system made it so (an emulator may not know the C library's calls).
struct Terminal {
    Fd master, slave;
    bool raw = false;
};

inline Terminal makeTerminal()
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
    return Terminal{.master = std::move(master), .slave = std::move(slave), .raw = raw};
}

// ---- Bounded reads ----

// Whether `fd` has something to read, or has reached its end, within `patience`, or by the
// deadline.
inline bool readable(int fd)
{
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    int n = 0;
    while ((n = poll(&ready, 1, waitMs())) < 0 && errno == EINTR) {
    }
    if (n == 0) {
        inTime();
    }
    return n > 0;
}

// Whether `fd` has something to read, or has reached its end, now.
inline bool pending(int fd)
{
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    return poll(&ready, 1, 0) > 0;
}

// Reads until `size` bytes have come, the writer is gone, nothing has come for `patience`, or
// the deadline has come.
inline string readUpTo(int fd, size_t size)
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

// Reads until the writer is gone, nothing has come for `patience`, or more than `most` bytes
// have come: a result longer than `most` says that the writer went on past what it should.
inline string readToEnd(int fd, size_t most) { return readUpTo(fd, most + 1); }

// How many bytes a pipe holds before its writer has to wait.
inline size_t pipeCapacity(int fd)
{
    const int size = fcntl(fd, F_GETPIPE_SZ);
    return size > 0 ? static_cast<size_t>(size) : 65536;
}

// What came on a socket that keeps the boundary of every write, one string a write.
struct Messages {
    std::vector<string> each;
    bool writerGone = false;  // whether its end was closed after them
    bool more = false;        // whether the reading stopped at its limit, with more to come
};

// Receives messages until the writer is gone, nothing has come for `patience` or by the
// deadline, or `most` have come.
inline Messages receiveMessages(int fd, size_t most)
{
    Messages got;
    while (got.each.size() < most && readable(fd)) {
        char message[4096];
        // MSG_TRUNC gives the whole size of a message even if it is larger than the buffer.
        const ssize_t size = recv(fd, message, sizeof message, MSG_TRUNC);
        if (size < 0 && errno == EINTR) {
            continue;
        }
        if (size <= 0) {
            got.writerGone = true;
            return got;
        }
        got.each.emplace_back(message, std::min(static_cast<size_t>(size), sizeof message));
    }
    got.more = got.each.size() >= most;
    return got;
}

// Whether the messages are `line` in a single write, followed by the writer's end.
inline testing::AssertionResult isOneWrite(const Messages& messages, const string& line)
{
    if (messages.each.size() == 1 && messages.each[0] == line && messages.writerGone) {
        return testing::AssertionSuccess();
    }
    auto failure = testing::AssertionFailure();
    if (messages.each.empty()) {
        failure << "nothing came";
    } else {
        failure << (messages.each.size() == 1 ? "one write came: " : "these writes came: ");
        for (size_t i = 0; i < messages.each.size(); ++i) {
            failure << (i == 0 ? "" : ", ") << excerpt(messages.each[i], 0, 80);
        }
    }
    if (messages.more) {
        failure << ", and more followed";
    } else if (!messages.writerGone) {
        failure << ", and then nothing for " << patience.count() << " s, with the writer's end still open";
    }
    return failure << "; expected " << excerpt(line, 0, 80) << " in one write, then its end";
}

// ---- Tables of cases ----

// The name of a case in a table of them, for the test runner: the case's `name`.
struct ByName {
    template <class Case>
    string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

// The name of a signal, such as SIGTERM, for the name of a case.
inline string signalName(int sig)
{
    const std::pair<int, const char*> names[] = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},   {SIGKILL, "SIGKILL"},
        {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},   {SIGUSR1, "SIGUSR1"},
        {SIGUSR2, "SIGUSR2"}, {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"},
    };
    for (const auto& [number, name] : names) {
        if (number == sig) {
            return name;
        }
    }
    return "SIG" + std::to_string(sig);
}

// ---- Child processes and how they end ----

// Whether the child has ended, leaving it to be reaped.
inline bool hasEnded(pid_t pid)
{
    siginfo_t ended{};
    return waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid;
}

// How a process ended, in words.
inline string describe(int status)
{
    if (WIFEXITED(status)) {
        return "it exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "it was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
               ")";
    }
    return "it ended with wait status " + std::to_string(status);
}

// A child process in a process group of its own, killed with all it started and reaped when
// the test is done with it. What it writes on a standard error that the test did not take is
// kept, and shown in a failure, as a sanitizer's report would be.
class Child {
public:
    explicit Child(pid_t pid, Fd err = {}) : pid_(pid), err_(std::move(err)) {}
    Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)), err_(std::move(other.err_)) {}
    Child& operator=(Child&&) = delete;
    ~Child()
    {
        if (pid_ > 0) {
            reap();
        }
        if (err_.get() >= 0) {
            const string said = readToEnd(err_.get(), 16384);
            if (!said.empty()) {
                ADD_FAILURE() << "the child wrote on standard error:\n" << said;
            }
        }
    }
    [[nodiscard]] pid_t pid() const { return pid_; }

    // Its wait status once it has ended; none if it goes on past `patience`, in which case
    // it is killed.
    std::optional<int> end()
    {
        if (!eventually([this] { return hasEnded(pid_); })) {
            reap();
            return std::nullopt;
        }
        return reap();
    }

private:
    int reap()
    {
        // The group too: whatever it started, such as a script's commands, goes with it.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

    pid_t pid_;
    Fd err_;
};

// Whether the child exits with status `code`, within `patience`.
inline testing::AssertionResult exitsWithStatus(Child& child, int code)
{
    const auto status = child.end();
    if (!status) {
        return testing::AssertionFailure() << "it is still running after " << patience.count()
                                           << " s, where it should have exited with status " << code;
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == code) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << describe(*status) << ", not with exit status " << code;
}

// Whether the child is killed by the signal `sig`, within `patience`.
inline testing::AssertionResult diesOfSignal(Child& child, int sig)
{
    const auto status = child.end();
    if (!status) {
        return testing::AssertionFailure() << "it is still running after " << patience.count()
                                           << " s, where it should have been killed by signal " << sig << " ("
                                           << strsignal(sig) << ")";
    }
    if (WIFSIGNALED(*status) && WTERMSIG(*status) == sig) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << describe(*status) << ", not by signal " << sig << " (" << strsignal(sig)
                                       << ")";
}

// Whether the child writes `line` on the sequenced-packet socket `err`, its standard error, in
// one write and nothing more, and then exits with status 1. It waits for the end only once the
// child has let go of the socket: one that writes on, or keeps silent, has shown the fault.
inline testing::AssertionResult stopsWithErrorLine(Child& child, int err, const string& line)
{
    const Messages said = receiveMessages(err, 3);
    const testing::AssertionResult oneWrite = isOneWrite(said, line);
    if (!said.writerGone) {
        return testing::AssertionFailure() << "on standard error " << oneWrite.message()
                                           << "; it is still running";
    }
    const testing::AssertionResult ended = exitsWithStatus(child, 1);
    if (oneWrite && ended) {
        return testing::AssertionSuccess();
    }
    auto failure = testing::AssertionFailure();
    if (!oneWrite) {
        failure << "on standard error " << oneWrite.message() << (ended ? "" : "; ");
    }
    return failure << (ended ? "" : ended.message());
}

struct Streams {
    int out = -1;  // standard output; -1 leaves it closed
    int err = -1;  // standard error; -1 gives it to the harness, which shows what comes there
    std::function<void()> setUp = [] {};  // runs in the child last, just before the countdown
};

// Forks a child in a process group of its own, whose standard input is /dev/null and whose
// signals are at their defaults, whatever the test runner left ignored or blocked, then runs
// `body` in it.
inline Child forkWith(const Streams& streams, const std::function<void()>& body)
{
    Pipe err;
    if (streams.err < 0) {
        err = makePipe();
    }
    (void)std::fflush(nullptr);  // or the child would write this process's pending output again
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) {
        setpgid(pid, pid);  // as the child does, whichever of the two comes first
        err.write.reset();
        return Child(pid, std::move(err.read));
    }
    setpgid(0, 0);
    // Out of the test's process group, it must not outlive a test process that crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127);
    }
    for (int sig = 1; sig < NSIG; ++sig) {
        (void)signal(sig, SIG_DFL);  // refused for SIGKILL and SIGSTOP, which have no other
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(streams.err >= 0 ? streams.err : err.write.get(), STDERR_FILENO);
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
inline const char* program()
{
    const char* named = std::getenv("COUNTDOWN");
    return named != nullptr && *named != '\0' ? named : COUNTDOWN_PATH;
}

// Starts the program with the arguments `args`, under the name `name` (its argv[0]).
inline Child startProgram(const Streams& streams, const std::vector<string>& args = {},
                          const string& name = "countdown")
{
    return forkWith(streams, [&args, &name] {
        std::vector<char*> argv{const_cast<char*>(name.c_str())};
        std::ranges::transform(args, std::back_inserter(argv),
                               [](const string& arg) { return const_cast<char*>(arg.c_str()); });
        argv.push_back(nullptr);
        execv(program(), argv.data());
        std::perror(program());
    });
}

inline Child startCountDown(int32_t n, int out)
{
    return forkWith({.out = out}, [n] { countDown(n); });
}

// Starts the program writing into the two pipes, and keeps only their reading ends here.
inline Child startInto(Pipe& out, Pipe& err, std::function<void()> setUp = [] {})
{
    Child child = startProgram({.out = out.write.get(), .err = err.write.get(), .setUp = std::move(setUp)});
    out.write.reset();
    err.write.reset();
    return child;
}

// The output of the program with the given streams, cut after `size` bytes.
inline string programOutput(size_t size, Streams streams = {}, const std::vector<string>& args = {})
{
    Pipe out = makePipe();
    streams.out = out.write.get();
    Child child = startProgram(streams, args);
    out.write.reset();
    return readUpTo(out.read.get(), size);
}

// ---- PID namespaces ----

// Runs `command`, found on the PATH, in place of this process, or says on standard error why not.
inline void execute(const std::vector<string>& command)
{
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    std::ranges::transform(command, std::back_inserter(argv),
                           [](const string& word) { return const_cast<char*>(word.c_str()); });
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::perror(argv[0]);
}

// How unshare(1) runs a program as the first process of a PID namespace of its own, as a
// container's first process runs: inside a new user namespace where the system lets one be
// made, else in this one where this process may make the PID namespace itself, as root in a
// chroot may; neither, with what unshare said, elsewhere. unshare waits for the program and
// exits with its exit status, and --kill-child ends the program if unshare is killed.
struct PidNamespace {
    std::vector<string> unshare;  // the command, without the program; empty where neither works
    string refusal;
};

inline const PidNamespace& pidNamespace()
{
    static const PidNamespace found = [] {
        PidNamespace result;
        for (const auto* user : {"--user --map-root-user ", ""}) {
            std::vector<string> command{"unshare"};
            std::istringstream words(string(user) + "--pid --fork --kill-child");
            for (string word; words >> word;) {
                command.push_back(word);
            }
            std::vector<string> probe = command;
            probe.emplace_back("true");
            Pipe err = makePipe();
            Child tried = forkWith({.err = err.write.get()}, [&probe] { execute(probe); });
            err.write.reset();
            string said = readToEnd(err.read.get(), 4096);
            const auto status = tried.end();
            if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
                result.unshare = command;
                return result;
            }
            while (!said.empty() && said.back() == '\n') {
                said.pop_back();
            }
            if (said.empty()) {
                said = status ? describe(*status) : "it did not end";
            }
            result.refusal += (result.refusal.empty() ? "" : "; ") + string(user) + "--pid: " + said;
        }
        return result;
    }();
    return found;
}

// Starts the program as the first process of a new PID namespace; the child is unshare.
inline Child startFirstInPidNamespace(const Streams& streams)
{
    return forkWith(streams, [] {
        std::vector<string> command = pidNamespace().unshare;
        command.emplace_back(program());
        execute(command);
    });
}

// ---- Seccomp: system calls made to fail ----

// Confines the calling process so that the system call `number` fails with `error`, for
// every call or, with `fd`, for the calls whose first argument is that descriptor.
inline void failSystemCall(long number, int error, std::optional<int> fd = std::nullopt)
{
    constexpr auto nr = static_cast<uint32_t>(offsetof(seccomp_data, nr));
    // The low half of the first argument, wherever the byte order puts it.
    constexpr auto arg0 =
        static_cast<uint32_t>(offsetof(seccomp_data, args) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0));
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
    const sock_fprog filter{.len = static_cast<unsigned short>(code.size()), .filter = code.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        std::perror("seccomp");
        _exit(126);
    }
}

// Whether a process may confine itself with a seccomp filter here: qemu-user, say, refuses.
inline bool filtersWork()
{
    static const bool works = [] {
        const pid_t pid = fork();
        if (pid == 0) {
            sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
            const sock_fprog filter{.len = 1, .filter = &allow};
            _exit(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                          prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0
                      ? 0
                      : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return works;
}

// Why a case that needs a seccomp filter cannot run here, or nothing where it can: for
// GTEST_SKIP.
inline std::optional<string> withoutFilters()
{
    if (filtersWork()) {
        return std::nullopt;
    }
    return "needs a seccomp filter, which this system refuses";
}

// The system calls by which a program waits for its output to take more.
inline constexpr std::array waitingCalls{
#ifdef SYS_poll
    SYS_poll,
#endif
#ifdef SYS_ppoll_time64
    SYS_ppoll_time64,
#endif
    SYS_ppoll,
};

// ---- What /proc tells of a running process ----

// Counters of the process's writes so far: `calls` counts refused ones too, one a line for
// this program while its output takes every line; `bytes` what they handed over. None once it
// has ended, when Linux no longer tells.
struct Writes {
    unsigned long long calls = 0, bytes = 0;
};

inline std::optional<Writes> writesOf(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::optional<Writes> writes;
    for (string line; std::getline(io, line);) {
        if (line.starts_with("syscw:")) {
            writes = writes.value_or(Writes{});
            writes->calls = std::stoull(line.substr(6));
        } else if (line.starts_with("wchar:")) {
            writes = writes.value_or(Writes{});
            writes->bytes = std::stoull(line.substr(6));
        }
    }
    return writes;
}

// Whether the process sleeps until a descriptor is ready, as in poll(2) or select(2): the
// kernel names where it sleeps, whatever call brought it there.
inline bool waitsForReadiness(pid_t pid)
{
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    string where;
    wchan >> where;
    return where.find("poll") != string::npos || where.find("select") != string::npos;
}

// Whether the process sleeps in a write to a pipe, which it does only while the pipe is full.
inline bool blockedWritingToAPipe(pid_t pid)
{
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    string where;
    wchan >> where;
    return where.find("pipe_write") != string::npos;
}

// Waits until the program, having made more than `writes` writes, sleeps waiting for its
// output to take more; false if it ends first or has not come to that within `patience`.
inline bool waitsAfter(pid_t pid, unsigned long long writes)
{
    return eventually([&] {
               const auto made = writesOf(pid);
               return hasEnded(pid) || (made && made->calls > writes && waitsForReadiness(pid));
           }) &&
           !hasEnded(pid);
}

// The process that `pid` started, once it has: 0 if it has started none within `patience`.
inline pid_t childOf(pid_t pid)
{
    const string id = std::to_string(pid);
    pid_t child = 0;
    eventually([&] {
        std::ifstream children("/proc/" + id + "/task/" + id + "/children");
        return static_cast<bool>(children >> child);
    });
    return child;
}

// The process's number in the PID namespace it is in, as it sees it: 0 if Linux does not tell.
inline long pidInItsNamespace(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (string line; std::getline(status, line);) {
        if (line.starts_with("NSpid:")) {
            std::istringstream ids(line.substr(6));
            long id = 0;
            long innermost = 0;
            while (ids >> id) {
                innermost = id;
            }
            return innermost;
        }
    }
    return 0;
}

// What grows when a program keeps more memory as it runs, in kB: the sizes of its mappings,
// heap and stack, which Linux counts exactly, and its resident anonymous memory, which
// smaps_rollup counts exactly by walking the mappings (VmRSS and VmHWM are approximate sums of
// per-CPU counters).
inline std::map<string, long> memoryOf(pid_t pid)
{
    const string proc = "/proc/" + std::to_string(pid);
    std::map<string, long> memory;
    const auto pick = [&memory](const string& file, std::initializer_list<const char*> fields) {
        std::ifstream in(file);
        for (string line; std::getline(in, line);) {
            for (const char* field : fields) {
                if (line.starts_with(field)) {
                    memory[field] = std::stol(line.substr(line.find(':') + 1));
                }
            }
        }
    };
    pick(proc + "/status", {"VmSize:", "VmData:", "VmStk:"});
    pick(proc + "/smaps_rollup", {"Anonymous:"});
    return memory;
}

// Started with COUNTDOWN_TESTS_PROBE in its environment, this test program is only a probe of
// how the system runs it (see programIsEmulated): before any test, it says it runs, with a byte
// on its standard output, and waits to be killed.
[[maybe_unused]] static const bool probing = [] {
    if (std::getenv("COUNTDOWN_TESTS_PROBE") == nullptr) {
        return false;
    }
    if (write(STDOUT_FILENO, "", 1) != 1) {
        _exit(1);
    }
    for (;;) {
        pause();
    }
}();

// The bytes of an ELF header by which qemu-user's registrations tell an architecture's
// executables: its identity but for the OS ABI, whether it is an executable or a shared object
// (a position-independent executable), and its machine; empty for a file that is not ELF.
inline string machineOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    string header(20, '\0');
    if (!in.read(header.data(), static_cast<std::streamsize>(header.size())) || !header.starts_with("\x7f" "ELF")) {
        return {};
    }
    header[7] = 0;
    header[16] = static_cast<char>(header[16] & ~1);
    return header;
}

// Whether the program runs under an emulator here, as qemu-user runs another architecture's
// program: then the process runs the emulator's executable in place of the file it was given.
// Decided once, from what cannot end before it is asked: the program's file is of this test
// program's machine, and this test program, started again as a probe that waits, runs under an
// emulator. The probe runs as the program would; asked of it, the kernel names the emulator,
// where asked of this process, qemu-user names the file it runs.
// Any other program, such as a script, is taken to run natively, so that a case is never left
// out for a program that could not be told.
inline bool programIsEmulated()
{
    static const bool answer = [] {
        std::error_code failed;
        const auto self = std::filesystem::canonical(std::filesystem::read_symlink("/proc/self/exe", failed), failed);
        if (failed) {
            ADD_FAILURE() << "this test program's executable cannot be found: " << failed.message();
            return false;
        }
        const string machine = machineOf(self);
        if (machine.empty() || machineOf(program()) != machine) {
            return false;
        }
        Pipe out = makePipe();
        Child probe = forkWith({.out = out.write.get()}, [&self] {
            const string path = self.string();
            char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
            (void)setenv("COUNTDOWN_TESTS_PROBE", "1", 1);
            execv(path.c_str(), argv);
            std::perror(path.c_str());
        });
        out.write.reset();
        if (readUpTo(out.read.get(), 1).size() != 1) {
            ADD_FAILURE() << "this test program, started again as a probe, did not run";
            return false;
        }
        const auto runs = std::filesystem::read_symlink("/proc/" + std::to_string(probe.pid()) + "/exe", failed);
        if (failed) {
            ADD_FAILURE() << "the probe's executable cannot be read: " << failed.message();
            return false;
        }
        return runs != self;
    }();
    return answer;
}

// Reads the countdown from the pipe `fd` as a reader that keeps falling behind: `fills` times
// over, it waits until the program sleeps waiting for the full pipe, and then takes whatever
// has arrived. It stops early, with a failure, when the program does not come to wait, and
// once what it took is no longer the countdown; it leaves `fd` non-blocking.
inline string readFallingBehind(pid_t pid, int fd, int fills)
{
    setNonBlocking(fd, true);
    string output;
    unsigned long long writes = 0;
    for (int fill = 0; fill < fills; ++fill) {
        if (!waitsAfter(pid, writes)) {
            ADD_FAILURE() << "after " << fill << " fills of the pipe, it did not wait for it to take more";
            break;
        }
        writes = writesOf(pid).value_or(Writes{}).calls;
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

// Waits until the program has written the bytes of the countdown's first `lines` lines;
// false, with a failure, if it ends before that or writes nothing for `patience`. It counts
// bytes rather than write calls, so that a program that writes in blocks comes there as soon.
inline bool waitForLines(pid_t pid, size_t lines)
{
    unsigned long long bytes = 0;
    for (size_t i = 0; i < lines; ++i) {
        bytes += std::to_string(10 - static_cast<long long>(i)).size() + 1;
    }
    unsigned long long made = 0;
    for (;;) {
        const unsigned long long before = made;
        if (!eventually([&] {
                made = writesOf(pid).value_or(Writes{}).bytes;
                return made >= bytes || made > before || hasEnded(pid);
            }) ||
            hasEnded(pid)) {
            ADD_FAILURE() << "it had written " << made << " bytes, short of the " << bytes << " of " << lines
                          << " lines, when it " << (hasEnded(pid) ? "ended" : "stopped writing or time was up");
            return false;
        }
        if (made >= bytes) {
            return true;
        }
    }
}

}  // namespace harness

#endif
