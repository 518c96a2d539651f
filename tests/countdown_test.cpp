// What the countdown promises, each test one promise: it runs the built program, or countDown
// itself, in a child process, with its standard output on a pipe, a file, a terminal or a
// socket, and checks what arrives there and how the process ends. The means are in
// countdown_harness.h. A table of cases stops at its first failing case: one shows the fault,
// without a wait for each of the others.
#include "countdown_harness.h"

#include <clocale>
#include <gnu/libc-version.h>
#include <sys/resource.h>
#include <sys/syscall.h>

namespace {

using namespace harness;
using std::string;

TEST(Countdown, BeginsWithTheBytesOfTenNineEight)
{
    EXPECT_EQ(programOutput(7), "10\n9\n8\n");
}

TEST(Countdown, CountsOnPastZeroIntoNegativeValues)
{
    const string first = "10\n9\n8\n7\n6\n5\n4\n3\n2\n1\n0\n-1\n-2\n-3\n";
    ASSERT_EQ(programOutput(first.size()), first);
    const string lines = fromTen(2000);  // down to -1989, past the first four-digit values
    EXPECT_TRUE(sameText(programOutput(lines.size()), lines));
}

TEST(Countdown, StartsAtTheValueGivenAndWrapsFromLowestToHighest)
{
    const struct {
        int32_t start;
        const char* expected;
    } cases[] = {
        {.start = INT32_MIN, .expected = "-2147483648\n2147483647\n2147483646\n"},
        {.start = INT32_MIN + 1, .expected = "-2147483647\n-2147483648\n2147483647\n"},
        {.start = INT32_MAX, .expected = "2147483647\n2147483646\n2147483645\n"},
        {.start = 1, .expected = "1\n0\n-1\n"},
        {.start = 0, .expected = "0\n-1\n-2\n"},
        {.start = -999, .expected = "-999\n-1000\n-1001\n"},
        {.start = 1000, .expected = "1000\n999\n998\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        Pipe out = makePipe();
        Child child = startCountDown(c.start, out.write.get());
        out.write.reset();
        EXPECT_EQ(readUpTo(out.read.get(), std::char_traits<char>::length(c.expected)), c.expected);
        if (HasFailure()) {
            break;
        }
    }
}

TEST(Countdown, WritesTheSameBytesToAPipeAFileAndATerminal)
{
    const string expected = fromTen(3000);

    ASSERT_TRUE(sameText(programOutput(expected.size()), expected)) << "pipe";

    char path[] = "/tmp/countdown-test-XXXXXX";
    Fd file(mkstemp(path));
    ASSERT_GE(file.get(), 0);
    unlink(path);
    // The size limit ends the program by SIGXFSZ once the file holds exactly that many bytes.
    Child toFile = startProgram({.out = file.get(), .setUp = [size = expected.size()] {
                                     const rlimit limit{size, size};
                                     setrlimit(RLIMIT_FSIZE, &limit);
                                 }});
    ASSERT_TRUE(diesOfSignal(toFile, SIGXFSZ)) << "regular file";
    lseek(file.get(), 0, SEEK_SET);
    ASSERT_TRUE(sameText(readToEnd(file.get(), expected.size()), expected)) << "regular file";

    Terminal terminal = makeTerminal();
    LeftOut leftOut;
    if (!leftOut.unless(terminal.raw, "terminal (needs a raw terminal)")) {
        Child toTerminal = startProgram({.out = terminal.slave.get()});
        terminal.slave.reset();
        EXPECT_TRUE(sameText(readUpTo(terminal.master.get(), expected.size()), expected)) << "terminal";
    }
    leftOut.report();
}

// A sequenced-packet socket keeps the boundary of every write, so each message received is
// exactly what one write(2) carried: from 10 through zero, and through the wrap.
TEST(Countdown, HandsEachLineOverInAWriteOfItsOwn)
{
    const struct {
        const char* what;
        int32_t start;
    } cases[] = {
        {.what = "the program, from 10", .start = 10},
        {.what = "countDown, from just above the lowest value", .start = INT32_MIN + 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe socket = makeSocketPair(SOCK_SEQPACKET);
        Child child = c.start == 10 ? startProgram({.out = socket.write.get()})
                                    : startCountDown(c.start, socket.write.get());
        socket.write.reset();

        const string expected = countdownFrom(c.start, 2000);
        size_t line = 1;
        for (size_t at = 0; at < expected.size(); ++line) {
            const size_t end = expected.find('\n', at) + 1;
            const string wanted = expected.substr(at, end - at);
            ASSERT_TRUE(readable(socket.read.get()))
                << "line " << line << ": nothing came within " << patience.count() << " s; expected "
                << excerpt(wanted);
            char message[64];
            // MSG_TRUNC gives the whole size of a message even if it is larger than the buffer.
            const ssize_t size = recv(socket.read.get(), message, sizeof message, MSG_TRUNC);
            ASSERT_GT(size, 0) << "line " << line << ": the writer is gone; expected " << excerpt(wanted);
            const string got(message, std::min(static_cast<size_t>(size), sizeof message));
            ASSERT_EQ(got, wanted) << "line " << line << " came in a write of " << size << " bytes";
            at = end;
        }
    }
}

TEST(Countdown, IgnoresArgumentsAndStandardInput)
{
    const string expected = fromTen(1200);
    Pipe empty = makePipe();
    empty.write.reset();
    Terminal terminal = makeTerminal();
    const struct {
        const char* what;
        std::vector<string> args = {};
        std::function<void()> setUp = [] {};
    } cases[] = {
        {.what = "--version", .args = {"--version"}},
        {.what = "--help", .args = {"--help"}},
        {.what = "-h", .args = {"-h"}},
        {.what = "a number", .args = {"5"}},
        {.what = "options and operands", .args = {"--help", "-n", "3", "--", "/"}},
        {.what = "closed input", .setUp = [] { close(STDIN_FILENO); }},
        {.what = "empty pipe as input", .setUp = [&] { dup2(empty.read.get(), STDIN_FILENO); }},
        {.what = "terminal as input", .setUp = [&] { dup2(terminal.slave.get(), STDIN_FILENO); }},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sameText(programOutput(expected.size(), {.setUp = c.setUp}, c.args), expected)) << c.what;
        if (HasFailure()) {
            break;
        }
    }
}

// The locale variables name a locale made for the test that groups digits, German, whose
// messages glibc translates, or one that does not exist; the program follows none of them.
class LocaleVariables : public testing::Test {
protected:
    enum class Kind { groupsDigits, translatesMessages, missing };
    struct Setting {
        const char* variable;
        Kind kind;
    };
    static constexpr Setting settings[] = {
        {.variable = "LC_ALL", .kind = Kind::groupsDigits},
        {.variable = "LANG", .kind = Kind::groupsDigits},
        {.variable = "LC_NUMERIC", .kind = Kind::groupsDigits},
        {.variable = "LC_ALL", .kind = Kind::translatesMessages},
        {.variable = "LANG", .kind = Kind::translatesMessages},
        {.variable = "LC_MESSAGES", .kind = Kind::translatesMessages},
        {.variable = "LC_ALL", .kind = Kind::missing},
        {.variable = "LANG", .kind = Kind::missing},
        {.variable = "LC_MESSAGES", .kind = Kind::missing},
    };

    // Made once for all the test processes of the build and this C library, since each locale
    // takes a second or two, and side by side. A process that finds them missing makes them
    // aside and moves them in whole, so that none sees them half made.
    static void SetUpTestSuite()
    {
        path_ = string(COUNTDOWN_LOCALES) + "/glibc-" + gnu_get_libc_version();
        if (std::filesystem::exists(path_)) {
            return;
        }
        std::error_code failed;
        std::filesystem::create_directories(COUNTDOWN_LOCALES, failed);
        string aside = path_ + ".XXXXXX";
        ASSERT_NE(mkdtemp(aside.data()), nullptr) << aside << ": " << std::strerror(errno);
        const string make = "localedef -i en_US -f UTF-8 " + aside + "/" + localeOf(Kind::groupsDigits) +
                            " & grouped=$!; localedef -i de_DE -f UTF-8 " + aside + "/" +
                            localeOf(Kind::translatesMessages) + " && wait $grouped";
        const int made = std::system(make.c_str());
        if (made != 0 || rename(aside.c_str(), path_.c_str()) != 0) {
            std::filesystem::remove_all(aside, failed);  // or another process was first
        }
        ASSERT_EQ(made, 0) << make;
    }

    static const char* localeOf(Kind kind)
    {
        switch (kind) {
        case Kind::groupsDigits:
            return "grouped.UTF-8";
        case Kind::translatesMessages:
            return "de_DE.UTF-8";  // the name under which glibc finds its German messages
        case Kind::missing:
            break;
        }
        return "xx_XX.UTF-8";
    }

    static string nameOf(const Setting& s)
    {
        return string(s.variable) + "=" + localeOf(s.kind) + " (" +
               (s.kind == Kind::groupsDigits         ? "groups digits"
                : s.kind == Kind::translatesMessages ? "German"
                                                     : "missing") +
               ")";
    }

    // The environment settings that choose the locale through the one variable, whatever the
    // test runner's environment names.
    static void useLocale(const Setting& s)
    {
        for (const char* other : {"LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY",
                                  "LC_MESSAGES", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE",
                                  "LC_MEASUREMENT", "LC_IDENTIFICATION", "LANG", "LANGUAGE"}) {
            unsetenv(other);
        }
        setenv("LOCPATH", path_.c_str(), 1);
        setenv(s.variable, localeOf(s.kind), 1);
    }

    // Whether a program that follows the locale behaves otherwise under the setting, or the
    // case would prove nothing: printf groups digits, strerror speaks German, setlocale finds
    // no locale. German is left out where glibc's translations are missing.
    static bool takesEffect(const Setting& s, LeftOut& leftOut)
    {
        Pipe seen = makePipe();
        Child follower = forkWith({.out = seen.write.get(), .setUp = [&s] { useLocale(s); }}, [&s] {
            if (s.kind == Kind::groupsDigits) {
                execl("/usr/bin/printf", "printf", "%'d", "-1000", nullptr);
                return;
            }
            const char* set = setlocale(LC_ALL, "");
            const string said = set == nullptr ? "no such locale" : strerror(ENOSPC);
            _exit(write(STDOUT_FILENO, said.data(), said.size()) < 0 ? 1 : 0);
        });
        seen.write.reset();
        const string said = readToEnd(seen.read.get(), 4096);
        switch (s.kind) {
        case Kind::groupsDigits:
            EXPECT_EQ(said, "-1,000");
            return said == "-1,000";
        case Kind::translatesMessages:
            EXPECT_NE(said, "");
            return !leftOut.unless(!said.empty() && said != "No space left on device" && said != "no such locale",
                                   nameOf(s) + " (needs glibc's German messages, Debian's libc-l10n)");
        case Kind::missing:
            EXPECT_EQ(said, "no such locale");
            return said == "no such locale";
        }
        return false;
    }

    static string path_;
};

string LocaleVariables::path_;

TEST_F(LocaleVariables, ChangeNothingInTheOutput)
{
    const string expected = fromTen(1200);  // down to -1189
    LeftOut leftOut;
    for (const Setting& s : settings) {
        SCOPED_TRACE(nameOf(s));
        if (takesEffect(s, leftOut)) {
            EXPECT_TRUE(sameText(programOutput(expected.size(), {.setUp = [&s] { useLocale(s); }}), expected));
        }
        if (HasFailure()) {
            return;
        }
    }
    leftOut.report();
}

TEST_F(LocaleVariables, ChangeNothingInTheErrorLine)
{
    Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    LeftOut leftOut;
    for (const Setting& s : settings) {
        SCOPED_TRACE(nameOf(s));
        if (takesEffect(s, leftOut)) {
            Pipe err = makeSocketPair(SOCK_SEQPACKET);
            Child child = startProgram({.out = full.get(), .err = err.write.get(), .setUp = [&s] { useLocale(s); }});
            err.write.reset();
            EXPECT_TRUE(stopsWithErrorLine(child, err.read.get(), "countdown: write error: No space left on device\n"));
        }
        if (HasFailure()) {
            return;
        }
    }
    leftOut.report();
}

// A signal ends it at once, after at most the write under way: what was in the pipe when it
// came and that one line can follow it, nothing more.
TEST(Countdown, SignalLeavesOnlyWholeConsecutiveLines)
{
    for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
        for (size_t before : {1, 5000, 300000}) {
            SCOPED_TRACE(string(strsignal(sig)) + " after " + std::to_string(before) + " bytes");
            Pipe out = makePipe(), err = makePipe();
            Child child = startInto(out, err);

            string output = readUpTo(out.read.get(), before);
            ASSERT_EQ(output.size(), before) << "it wrote " << output.size() << " bytes and then stopped or stalled";
            const size_t most = pipeCapacity(out.read.get()) + 4096;
            kill(child.pid(), sig);
            const string after = readToEnd(out.read.get(), most);
            ASSERT_LE(after.size(), most) << "it went on writing after " << strsignal(sig) << ": more than " << most
                                          << " bytes came after it";
            output += after;

            EXPECT_TRUE(diesOfSignal(child, sig));
            EXPECT_GE(output.size(), before);
            EXPECT_TRUE(isCountdown(output));
            EXPECT_EQ(readToEnd(err.read.get(), 4096), "");
            if (HasFailure()) {
                return;
            }
        }
    }
}

// An ignored signal stays ignored across exec, as under nohup or for a shell's background
// job, and the program leaves it so.
TEST(Countdown, KeepsCountingThroughSignalsItsParentIgnores)
{
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        Pipe out = makePipe();
        Child child = startProgram({.out = out.write.get(), .setUp = [sig] { signal(sig, SIG_IGN); }});
        out.write.reset();

        string output = readUpTo(out.read.get(), 1000);
        ASSERT_EQ(output.size(), 1000U) << "before the signal, it wrote " << output.size() << " bytes and stopped";
        kill(child.pid(), sig);
        // Had the signal ended it, no more than a full pipe and the write under way would follow.
        const size_t beyond = pipeCapacity(out.read.get()) + 4096;
        const string after = readUpTo(out.read.get(), beyond + 1);
        if (after.size() <= beyond) {
            const auto status = child.end();
            FAIL() << "it stopped writing after " << strsignal(sig) << ", which its parent left ignored: "
                   << (status ? describe(*status) : "it went silent, still running");
        }
        output += after;
        output.resize(output.rfind('\n') + 1);  // the read may end inside a line
        EXPECT_TRUE(isCountdown(output));
        EXPECT_FALSE(hasEnded(child.pid()));
    }
}

TEST(Countdown, EndsByBrokenPipeSilentlyWhenTheReaderGoes)
{
    const struct {
        const char* when;
        bool nonBlocking = false;
        size_t before = 0;
    } cases[] = {
        {.when = "after the first byte", .before = 1},
        {.when = "after many lines", .before = 100000},
        {.when = "while it waits for a full non-blocking pipe", .nonBlocking = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        Pipe out = makePipe(), err = makePipe();
        setNonBlocking(out.write.get(), c.nonBlocking);
        Child child = startInto(out, err);

        if (c.nonBlocking) {
            ASSERT_TRUE(waitsAfter(child.pid(), 0)) << "it did not wait for the full pipe";
        } else {
            ASSERT_EQ(readUpTo(out.read.get(), c.before).size(), c.before);
        }
        out.read.reset();

        EXPECT_TRUE(diesOfSignal(child, SIGPIPE));
        EXPECT_EQ(readToEnd(err.read.get(), 4096), "");
        if (HasFailure()) {
            break;
        }
    }
}

// A pipe takes a write of a line whole or not at all, so the program can wait for a full one
// to take more and write the line again.
TEST(Countdown, WaitsForAFullNonBlockingPipeAndWritesEveryLineOnce)
{
    Pipe out = makePipe();
    setNonBlocking(out.write.get(), true);
    Child child = startProgram({.out = out.write.get()});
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
        bool lowerFileLimit = false;
        const char* message;
    } cases[] = {
        {.what = "poll denied", .setUp = deny(EPERM), .message = "countdown: write error: Operation not permitted\n"},
        {.what = "poll unknown",
         .setUp = deny(ENOSYS),
         .message = "countdown: write error: Function not implemented\n"},
        // LeakSanitizer, in a sanitized build, needs a descriptor of its own to check at exit.
        {.what = "file limit lowered to 0 while it waits",
         .setUp = [] { setenv("LSAN_OPTIONS", "detect_leaks=0", 1); },
         .lowerFileLimit = true,
         .message = "countdown: write error: Invalid argument\n"},
    };
    LeftOut leftOut;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.lowerFileLimit && leftOut.withoutFilters(c.what)) {
            continue;
        }
        Pipe out = makePipe(), err = makeSocketPair(SOCK_SEQPACKET);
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
        EXPECT_TRUE(stopsWithErrorLine(child, err.read.get(), c.message));
        if (HasFailure()) {
            break;
        }
    }
    leftOut.report();
}

// A terminal or a socket may take part of a line before it refuses the rest, so writing the
// line again would repeat its start: the program stops instead, as for any failed write.
TEST(Countdown, StopsWithoutRepeatingALineWhenANonBlockingTerminalOrSocketIsFull)
{
    const struct {
        const char* what;
        bool terminal;
    } cases[] = {
        {.what = "a terminal", .terminal = true},
        {.what = "a stream socket", .terminal = false},
    };
    LeftOut leftOut;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe output;
        if (c.terminal) {
            Terminal terminal = makeTerminal();
            if (leftOut.unless(terminal.raw, "terminal (needs a raw terminal)")) {
                continue;
            }
            output = {std::move(terminal.master), std::move(terminal.slave)};
        } else {
            output = makeSocketPair(SOCK_STREAM);
        }
        setNonBlocking(output.write.get(), true);
        Pipe err = makeSocketPair(SOCK_SEQPACKET);
        Child child = startInto(output, err);

        // The reader takes nothing until the program has ended or written its error line, or
        // waits for its output to take more, as it must not.
        ASSERT_TRUE(eventually([&] {
            return hasEnded(child.pid()) || pending(err.read.get()) || waitsForReadiness(child.pid());
        })) << "it neither stopped nor waited";
        ASSERT_FALSE(!hasEnded(child.pid()) && waitsForReadiness(child.pid()))
            << "it waits for " << c.what << " to take more instead of stopping";
        ASSERT_TRUE(
            stopsWithErrorLine(child, err.read.get(), "countdown: write error: Resource temporarily unavailable\n"));
        const string written = readToEnd(output.read.get(), 1 << 20);
        // Whole lines in order, and perhaps the start of the next one, which the output took.
        const string expected = fromTen(linesIn(written) + 1);
        EXPECT_TRUE(sameText(written, expected.substr(0, written.size())));
        EXPECT_GT(written.size(), 0U);
        if (HasFailure()) {
            break;
        }
    }
    leftOut.report();
}

// A write interrupted before it takes anything can come only from a tracer or a sandbox,
// since the program has no signal handlers; it stops there as for any failed write, and so
// never spins on a write that always fails. Standard error is a sequenced-packet socket, which
// shows the error line to have come in one write.
TEST(Countdown, StopsWithStatusOneAndOneLineWhenOutputFails)
{
    Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    Pipe gone = makePipe();
    gone.read.reset();
    Pipe untouched = makePipe();
    const struct {
        const char* what;
        int out;
        std::function<void()> setUp = [] {};
        const char* message;
        bool needsFilter = false;
    } cases[] = {
        {.what = "disk full", .out = full.get(), .message = "countdown: write error: No space left on device\n"},
        {.what = "output closed", .out = -1, .message = "countdown: write error: Bad file descriptor\n"},
        {.what = "reader gone, SIGPIPE ignored",
         .out = gone.write.get(),
         .setUp = [] { signal(SIGPIPE, SIG_IGN); },
         .message = "countdown: write error: Broken pipe\n"},
        {.what = "write interrupted",
         .out = untouched.write.get(),
         .setUp = [] { failSystemCall(SYS_write, EINTR, STDOUT_FILENO); },
         .message = "countdown: write error: Interrupted system call\n",
         .needsFilter = true},
    };
    LeftOut leftOut;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsFilter && leftOut.withoutFilters(c.what)) {
            continue;
        }
        Pipe err = makeSocketPair(SOCK_SEQPACKET);
        Child child = startProgram({.out = c.out, .err = err.write.get(), .setUp = c.setUp});
        err.write.reset();
        EXPECT_TRUE(stopsWithErrorLine(child, err.read.get(), c.message));
        if (HasFailure()) {
            break;
        }
    }
    untouched.write.reset();
    EXPECT_EQ(readToEnd(untouched.read.get(), 4096), "") << "an interrupted write took something";
    leftOut.report();
}

// A TCP reader that resets the connection, as one does that closes it with data unread, makes
// the next write fail with ECONNRESET, and only a write after that one fail with EPIPE and
// raise SIGPIPE: the program stops at the first, with the error line, and never meets the signal.
TEST(Countdown, StopsWithStatusOneWhenATcpReaderResetsTheConnection)
{
    const struct {
        const char* what;
        bool lingerZero;
    } cases[] = {
        {.what = "the reader closes with data unread", .lingerZero = false},
        {.what = "the reader closes with data unread and SO_LINGER 0", .lingerZero = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        string why;
        std::optional<Pipe> connection = makeLoopbackConnection(why);
        if (!connection) {
            GTEST_SKIP() << "needs a TCP connection on the loopback: " << why;
        }
        Pipe err = makeSocketPair(SOCK_SEQPACKET);
        Child child = startInto(*connection, err);

        const string first = fromTen(100);
        ASSERT_TRUE(sameText(readUpTo(connection->read.get(), first.size()), first));
        ASSERT_TRUE(eventually([&] { return unreadBytes(connection->read.get()) > 0; }))
            << "nothing more came after " << linesIn(first) << " lines";
        if (c.lingerZero) {
            const linger resetAtClose{1, 0};
            ASSERT_EQ(setsockopt(connection->read.get(), SOL_SOCKET, SO_LINGER, &resetAtClose, sizeof resetAtClose), 0)
                << std::strerror(errno);
        }
        connection->read.reset();
        EXPECT_TRUE(stopsWithErrorLine(child, err.read.get(), "countdown: write error: Connection reset by peer\n"));
        if (HasFailure()) {
            break;
        }
    }
}

// As the first process of a PID namespace, as in a container, it gets no signal that would end
// it but SIGKILL from outside the namespace: the others do nothing, and where its reader goes
// or a file-size limit is reached, the failed write ends it, with the error line, in place of
// SIGPIPE or SIGXFSZ. Under an emulator, which takes every signal itself and acts for the
// program, the emulator's behaviour would be tested, so the test is left out there.
TEST(Countdown, AsTheFirstProcessOfAPidNamespaceEndsOnlyByAFailedWriteOrSigkill)
{
    if (pidNamespace().unshare.empty()) {
        GTEST_SKIP() << "unshare(1) cannot make a PID namespace here: " << pidNamespace().refusal;
    }
    const string first = fromTen(3);

    // Starts it writing into `out`, reads its first lines and gives its process, which has to be
    // the first of its namespace; 0, with a failure, if it is not, and with a skip when emulated.
    bool leftOut = false;
    const auto startWatched = [&](Pipe& out, int err) -> std::pair<Child, pid_t> {
        Child child = startFirstInPidNamespace({.out = out.write.get(), .err = err});
        out.write.reset();
        const string begun = readUpTo(out.read.get(), first.size());
        const pid_t program = childOf(child.pid());
        if (begun != first || program == 0) {
            ADD_FAILURE() << "it wrote " << excerpt(begun) << " where " << excerpt(first) << " was expected"
                          << (program == 0 ? ", and unshare started no process" : "");
            return {std::move(child), 0};
        }
        if (emulated(program)) {
            leftOut = true;
            return {std::move(child), 0};
        }
        EXPECT_EQ(pidInItsNamespace(program), 1) << "the program is not the first process of its namespace";
        return {std::move(child), HasFailure() ? 0 : program};
    };

    {
        SCOPED_TRACE("the signals that end it elsewhere, then its reader goes");
        Pipe out = makePipe(), err = makeSocketPair(SOCK_SEQPACKET);
        auto [child, program] = startWatched(out, err.write.get());
        err.write.reset();
        if (leftOut) {
            GTEST_SKIP() << "under an emulator, which takes the signals in place of the program";
        }
        ASSERT_NE(program, 0);
        const int ignored[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM};
        for (int sig : ignored) {
            ASSERT_EQ(kill(program, sig), 0) << strsignal(sig) << ": " << std::strerror(errno);
        }
        // Had a signal ended it, no more than a full pipe and the write under way would follow.
        const size_t beyond = pipeCapacity(out.read.get()) + 4096;
        string output = first + readUpTo(out.read.get(), beyond + 1);
        if (output.size() <= first.size() + beyond) {
            const auto status = child.end();
            FAIL() << "it stopped writing after SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 and SIGALRM: "
                   << (status ? describe(*status) : "it went silent, still running");
        }
        output.resize(output.rfind('\n') + 1);  // the read may end inside a line
        ASSERT_TRUE(isCountdown(output));
        out.read.reset();
        ASSERT_TRUE(stopsWithErrorLine(child, err.read.get(), "countdown: write error: Broken pipe\n"));
    }
    {
        SCOPED_TRACE("a file-size limit");
        char path[] = "/tmp/countdown-test-XXXXXX";
        Fd file(mkstemp(path));
        ASSERT_GE(file.get(), 0);
        unlink(path);
        constexpr size_t limit = 5000;
        Pipe err = makeSocketPair(SOCK_SEQPACKET);
        Child child = startFirstInPidNamespace({.out = file.get(), .err = err.write.get(), .setUp = [] {
                                                    const rlimit most{limit, limit};
                                                    setrlimit(RLIMIT_FSIZE, &most);
                                                }});
        err.write.reset();
        ASSERT_TRUE(stopsWithErrorLine(child, err.read.get(), "countdown: write error: File too large\n"));
        lseek(file.get(), 0, SEEK_SET);
        const string written = readToEnd(file.get(), limit);
        // Whole lines, then the part of the next one that fitted.
        ASSERT_TRUE(sameText(written, fromTen(linesIn(written) + 1).substr(0, limit)));
    }
    {
        SCOPED_TRACE("SIGKILL from outside");
        Pipe out = makePipe();
        // unshare cannot end by SIGKILL in turn as it does by other signals, and says so: that
        // it ends, once the program has, is what shows here.
        Fd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
        auto [child, program] = startWatched(out, null.get());
        ASSERT_NE(program, 0);
        ASSERT_EQ(kill(program, SIGKILL), 0) << std::strerror(errno);
        EXPECT_TRUE(child.end().has_value()) << "it is still running " << patience.count() << " s after SIGKILL";
    }
}

TEST(Countdown, KeepsItsMemoryConstant)
{
    Fd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    Child child = startProgram({.out = null.get()});

    ASSERT_TRUE(waitForLines(child.pid(), 100));
    const auto early = memoryOf(child.pid());
    ASSERT_EQ(early.size(), 4U);
    // A byte kept for every line, or a frame, would show as megabytes long before this. An
    // emulator keeps memory of its own as it translates, so there each figure may move by a
    // megabyte at most; natively it must not move at all. An emulator also runs the program
    // many times slower, the more so beside other emulated builds on few cores, so there a
    // tenth as many lines, which still shows a frame or a few bytes kept for every line.
    const bool underEmulator = emulated(child.pid());
    ASSERT_TRUE(waitForLines(child.pid(), underEmulator ? 300'000 : 3'000'000));
    const long margin = underEmulator ? 1024 : 0;
    const auto late = memoryOf(child.pid());
    for (const auto& [field, kb] : early) {
        EXPECT_LE(std::abs(late.at(field) - kb), margin)
            << field << " went from " << kb << " kB to " << late.at(field) << " kB";
    }
}

}  // namespace
