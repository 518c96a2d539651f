// What the countdown promises, each test one promise: it runs the built program, or countDown
// itself, in a child process, with its standard output on a pipe, a file, a terminal or a
// socket, and checks what arrives there and how the process ends. The means are in
// countdown_harness.h. A promise with a table of cases is a value-parameterised test, each
// case a test of its own with a name, so that one runs alone (--gtest_filter='*/FullDisk'), a
// failing case hides none of the others, and a case that cannot run here is skipped alone.
#include "countdown_harness.h"

#include <clocale>
#include <gnu/libc-version.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <tuple>

namespace {

using namespace harness;
using std::string;

// Where GoogleTest shows a case of a table, as in the heading of a failure, it shows its name.
template <class Case, class = decltype(std::declval<const Case&>().name)>
std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.name;
}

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

struct Start {
    const char* name;
    int32_t start;
    const char* expected;
};

class StartsAtTheValueGivenAndWrapsFromLowestToHighest : public testing::TestWithParam<Start> {};

TEST_P(StartsAtTheValueGivenAndWrapsFromLowestToHighest, From)
{
    const Start& c = GetParam();
    Pipe out = makePipe();
    Child child = startCountDown(c.start, out.write.get());
    out.write.reset();
    EXPECT_EQ(readUpTo(out.read.get(), std::char_traits<char>::length(c.expected)), c.expected);
}

constexpr Start starts[] = {
    {.name = "Lowest", .start = INT32_MIN, .expected = "-2147483648\n2147483647\n2147483646\n"},
    {.name = "JustAboveLowest", .start = INT32_MIN + 1, .expected = "-2147483647\n-2147483648\n2147483647\n"},
    {.name = "Highest", .start = INT32_MAX, .expected = "2147483647\n2147483646\n2147483645\n"},
    {.name = "One", .start = 1, .expected = "1\n0\n-1\n"},
    {.name = "Zero", .start = 0, .expected = "0\n-1\n-2\n"},
    {.name = "Minus999", .start = -999, .expected = "-999\n-1000\n-1001\n"},
    {.name = "Thousand", .start = 1000, .expected = "1000\n999\n998\n"},
};
INSTANTIATE_TEST_SUITE_P(Countdown, StartsAtTheValueGivenAndWrapsFromLowestToHighest, testing::ValuesIn(starts),
                         ByName());

enum class Output : std::uint8_t { pipe, file, terminal };

struct Kept {
    const char* name;
    Output output;
};

class WritesTheSameBytes : public testing::TestWithParam<Kept> {};

TEST_P(WritesTheSameBytes, To)
{
    const string expected = fromTen(3000);
    switch (GetParam().output) {
    case Output::pipe:
        EXPECT_TRUE(sameText(programOutput(expected.size()), expected));
        break;
    case Output::file: {
        char path[] = "/tmp/countdown-test-XXXXXX";
        Fd file(mkstemp(path));
        ASSERT_GE(file.get(), 0);
        unlink(path);
        // The size limit ends the program by SIGXFSZ once the file holds exactly that many bytes.
        Child toFile = startProgram({.out = file.get(), .setUp = [size = expected.size()] {
                                         const rlimit limit{.rlim_cur = size, .rlim_max = size};
                                         setrlimit(RLIMIT_FSIZE, &limit);
                                     }});
        ASSERT_TRUE(diesOfSignal(toFile, SIGXFSZ));
        lseek(file.get(), 0, SEEK_SET);
        EXPECT_TRUE(sameText(readToEnd(file.get(), expected.size()), expected));
        break;
    }
    case Output::terminal: {
        Terminal terminal = makeTerminal();
        if (!terminal.raw) {
            GTEST_SKIP() << "needs a raw terminal";
        }
        Child toTerminal = startProgram({.out = terminal.slave.get()});
        terminal.slave.reset();
        EXPECT_TRUE(sameText(readUpTo(terminal.master.get(), expected.size()), expected));
        break;
    }
    }
}

constexpr Kept outputs[] = {
    {.name = "Pipe", .output = Output::pipe},
    {.name = "RegularFile", .output = Output::file},
    {.name = "Terminal", .output = Output::terminal},
};
INSTANTIATE_TEST_SUITE_P(Countdown, WritesTheSameBytes, testing::ValuesIn(outputs), ByName());

// A sequenced-packet socket keeps the boundary of every write, so each message received is
// exactly what one write(2) carried: from 10 through zero, and through the wrap.
struct Writer {
    const char* name;
    int32_t start;  // 10 for the program itself, any other for countDown
};

class HandsEachLineOverInAWriteOfItsOwn : public testing::TestWithParam<Writer> {};

TEST_P(HandsEachLineOverInAWriteOfItsOwn, From)
{
    const Writer& c = GetParam();
    Pipe socket = makeSocketPair(SOCK_SEQPACKET);
    Child child =
        c.start == 10 ? startProgram({.out = socket.write.get()}) : startCountDown(c.start, socket.write.get());
    socket.write.reset();

    const string expected = countdownFrom(c.start, 2000);
    size_t line = 1;
    for (size_t at = 0; at < expected.size(); ++line) {
        const size_t end = expected.find('\n', at) + 1;
        const string wanted = expected.substr(at, end - at);
        ASSERT_TRUE(readable(socket.read.get()))
            << "line " << line << ": nothing came within " << patience.count() << " s; expected " << excerpt(wanted);
        char message[64];
        // MSG_TRUNC gives the whole size of a message even if it is larger than the buffer.
        const ssize_t size = recv(socket.read.get(), message, sizeof message, MSG_TRUNC);
        ASSERT_GT(size, 0) << "line " << line << ": the writer is gone; expected " << excerpt(wanted);
        const string got(message, std::min(static_cast<size_t>(size), sizeof message));
        ASSERT_EQ(got, wanted) << "line " << line << " came in a write of " << size << " bytes";
        at = end;
    }
}

constexpr Writer writers[] = {
    {.name = "TheProgramFromTen", .start = 10},
    {.name = "CountDownFromJustAboveTheLowest", .start = INT32_MIN + 1000},
};
INSTANTIATE_TEST_SUITE_P(Countdown, HandsEachLineOverInAWriteOfItsOwn, testing::ValuesIn(writers), ByName());

enum class Input : std::uint8_t { null, closed, emptyPipe, terminal };

struct Given {
    const char* name = nullptr;
    const char* args[6] = {};  // up to the first null
    Input input = Input::null;
};

class IgnoresArgumentsAndStandardInput : public testing::TestWithParam<Given> {};

TEST_P(IgnoresArgumentsAndStandardInput, With)
{
    const Given& c = GetParam();
    const string expected = fromTen(1200);
    std::vector<string> args;
    for (const char* arg : c.args) {
        if (arg == nullptr) {
            break;
        }
        args.emplace_back(arg);
    }
    Pipe empty = makePipe();
    empty.write.reset();
    Terminal terminal = makeTerminal();
    const std::function<void()> setUp = [&] {
        switch (c.input) {
        case Input::null:
            break;
        case Input::closed:
            close(STDIN_FILENO);
            break;
        case Input::emptyPipe:
            dup2(empty.read.get(), STDIN_FILENO);
            break;
        case Input::terminal:
            dup2(terminal.slave.get(), STDIN_FILENO);
            break;
        }
    };
    EXPECT_TRUE(sameText(programOutput(expected.size(), {.setUp = setUp}, args), expected));
}

constexpr Given givens[] = {
    {.name = "Version", .args = {"--version"}},
    {.name = "Help", .args = {"--help"}},
    {.name = "ShortHelp", .args = {"-h"}},
    {.name = "ANumber", .args = {"5"}},
    {.name = "OptionsAndOperands", .args = {"--help", "-n", "3", "--", "/"}},
    {.name = "ClosedInput", .input = Input::closed},
    {.name = "EmptyPipeAsInput", .input = Input::emptyPipe},
    {.name = "TerminalAsInput", .input = Input::terminal},
};
INSTANTIATE_TEST_SUITE_P(Countdown, IgnoresArgumentsAndStandardInput, testing::ValuesIn(givens), ByName());

// The locale variables name a locale made for the test that groups digits, German, whose
// messages glibc translates, or one that does not exist; the program follows none of them.
enum class Kind : std::uint8_t { groupsDigits, translatesMessages, missing };

struct Setting {
    const char* name;
    const char* variable;
    Kind kind;
};

class LocaleVariables : public testing::TestWithParam<Setting> {
protected:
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
        // A shell runs the two side by side. NOLINTNEXTLINE(cert-env33-c): the command is the test's own.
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
    // no locale. Where glibc's German messages are missing, `missing` says so and the case
    // is to be skipped.
    static bool takesEffect(const Setting& s, string& missing)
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
            if (!said.empty() && said != "No space left on device" && said != "no such locale") {
                return true;
            }
            missing = "needs glibc's German messages, Debian's libc-l10n";
            return false;
        case Kind::missing:
            EXPECT_EQ(said, "no such locale");
            return said == "no such locale";
        }
        return false;
    }

    static string path_;
};

string LocaleVariables::path_;

TEST_P(LocaleVariables, ChangeNothingInTheOutput)
{
    const Setting& s = GetParam();
    const string expected = fromTen(1200);  // down to -1189
    string missing;
    if (!takesEffect(s, missing)) {
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        return;
    }
    EXPECT_TRUE(sameText(programOutput(expected.size(), Streams{.setUp = [&s] { useLocale(s); }}), expected));
}

TEST_P(LocaleVariables, ChangeNothingInTheErrorLine)
{
    const Setting& s = GetParam();
    Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    string missing;
    if (!takesEffect(s, missing)) {
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        return;
    }
    Pipe err = makeSocketPair(SOCK_SEQPACKET);
    Child child = startProgram({.out = full.get(), .err = err.write.get(), .setUp = [&s] { useLocale(s); }});
    err.write.reset();
    EXPECT_TRUE(stopsWithErrorLine(child, err.read.get(), "countdown: write error: No space left on device\n"));
}

constexpr Setting settings[] = {
    {.name = "LC_ALL_GroupsDigits", .variable = "LC_ALL", .kind = Kind::groupsDigits},
    {.name = "LANG_GroupsDigits", .variable = "LANG", .kind = Kind::groupsDigits},
    {.name = "LC_NUMERIC_GroupsDigits", .variable = "LC_NUMERIC", .kind = Kind::groupsDigits},
    {.name = "LC_ALL_German", .variable = "LC_ALL", .kind = Kind::translatesMessages},
    {.name = "LANG_German", .variable = "LANG", .kind = Kind::translatesMessages},
    {.name = "LC_MESSAGES_German", .variable = "LC_MESSAGES", .kind = Kind::translatesMessages},
    {.name = "LC_ALL_Missing", .variable = "LC_ALL", .kind = Kind::missing},
    {.name = "LANG_Missing", .variable = "LANG", .kind = Kind::missing},
    {.name = "LC_MESSAGES_Missing", .variable = "LC_MESSAGES", .kind = Kind::missing},
};
INSTANTIATE_TEST_SUITE_P(Countdown, LocaleVariables, testing::ValuesIn(settings), ByName());

// A signal ends it at once, after at most the write under way: what was in the pipe when it
// came and that one line can follow it, nothing more.
using SignalAfter = std::tuple<int, size_t>;  // the signal, and the bytes read before it

class SignalLeavesOnlyWholeConsecutiveLines : public testing::TestWithParam<SignalAfter> {};

TEST_P(SignalLeavesOnlyWholeConsecutiveLines, After)
{
    const auto [sig, before] = GetParam();
    Pipe out = makePipe();
    Pipe err = makePipe();
    Child child = startInto(out, err);

    string output = readUpTo(out.read.get(), before);
    ASSERT_EQ(output.size(), before) << "it wrote " << output.size() << " bytes and then stopped, stalled or took "
                                     << "the test's time";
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
}

INSTANTIATE_TEST_SUITE_P(Countdown, SignalLeavesOnlyWholeConsecutiveLines,
                         testing::Combine(testing::Values(SIGINT, SIGTERM, SIGKILL),
                                          testing::Values(size_t{1}, size_t{5000}, size_t{300000})),
                         [](const testing::TestParamInfo<SignalAfter>& info) {
                             return signalName(std::get<0>(info.param)) + "After" +
                                    std::to_string(std::get<1>(info.param)) + "Bytes";
                         });

// Blocked on a full pipe, a signal that ends it ends it there and then, though its line is not
// written: the reader takes nothing until it has ended, and finds no more than was in the pipe.
using SignalOnAFullPipe = std::tuple<int, bool>;  // the signal, and whether the pipe is non-blocking

class EndsAtOnceBySignalWhileBlockedOnAFullPipe : public testing::TestWithParam<SignalOnAFullPipe> {};

TEST_P(EndsAtOnceBySignalWhileBlockedOnAFullPipe, By)
{
    const auto [sig, nonBlocking] = GetParam();
    Pipe out = makePipe();
    Pipe err = makePipe();
    setNonBlocking(out.write.get(), nonBlocking);
    Child child = startInto(out, err);

    ASSERT_TRUE(eventually([&] {
        return hasEnded(child.pid()) || blockedWritingToAPipe(child.pid()) || waitsForReadiness(child.pid());
    }) && !hasEnded(child.pid()))
        << "it did not come to wait for the full pipe, with " << unreadBytes(out.read.get()) << " bytes in it";
    const int held = unreadBytes(out.read.get());
    ASSERT_EQ(kill(child.pid(), sig), 0) << std::strerror(errno);
    EXPECT_TRUE(diesOfSignal(child, sig)) << "with the reader taking nothing, after " << strsignal(sig);

    const string output = readToEnd(out.read.get(), pipeCapacity(out.read.get()));
    EXPECT_EQ(output.size(), static_cast<size_t>(held)) << "bytes in the pipe, where it held " << held
                                                         << " when the signal came";
    EXPECT_TRUE(isCountdown(output));
    EXPECT_EQ(readToEnd(err.read.get(), 4096), "");
}

INSTANTIATE_TEST_SUITE_P(Countdown, EndsAtOnceBySignalWhileBlockedOnAFullPipe,
                         testing::Combine(testing::Values(SIGINT, SIGTERM, SIGHUP), testing::Bool()),
                         [](const testing::TestParamInfo<SignalOnAFullPipe>& info) {
                             return signalName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "NonBlocking" : "Blocking");
                         });

// An ignored signal stays ignored across exec, as under nohup or for a shell's background
// job, and the program leaves it so. No core is dumped where SIGQUIT ends a wrong one.
class KeepsCountingThroughSignalsItsParentIgnores : public testing::TestWithParam<int> {};

TEST_P(KeepsCountingThroughSignalsItsParentIgnores, Ignoring)
{
    const int sig = GetParam();
    Pipe out = makePipe();
    Child child = startProgram({.out = out.write.get(), .setUp = [sig] {
                                    const rlimit noCore{.rlim_cur = 0, .rlim_max = 0};
                                    setrlimit(RLIMIT_CORE, &noCore);
                                    (void)signal(sig, SIG_IGN);
                                }});
    out.write.reset();

    string output = readUpTo(out.read.get(), 1000);
    ASSERT_EQ(output.size(), 1000U) << "before the signal, it wrote " << output.size() << " bytes and stopped";
    kill(child.pid(), sig);
    // Had the signal ended it, no more than a full pipe and the write under way would follow.
    const size_t beyond = pipeCapacity(out.read.get()) + 4096;
    const string after = readUpTo(out.read.get(), beyond + 1);
    if (after.size() <= beyond) {
        const auto status = child.end();
        FAIL() << "it stopped writing after " << strsignal(sig) << ", which its parent left ignored, with "
               << after.size() << " bytes after the signal: "
               << (status ? describe(*status) : "it went silent, still running");
    }
    output += after;
    output.resize(output.rfind('\n') + 1);  // the read may end inside a line
    EXPECT_TRUE(isCountdown(output));
    EXPECT_FALSE(hasEnded(child.pid()));
}

// Those that the manual page names (a background job's SIGINT and SIGQUIT, nohup's SIGHUP),
// SIGPIPE, and the others that end a process by default.
INSTANTIATE_TEST_SUITE_P(Countdown, KeepsCountingThroughSignalsItsParentIgnores,
                         testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                                         SIGXFSZ, SIGVTALRM),
                         [](const testing::TestParamInfo<int>& info) { return signalName(info.param); });

struct Going {
    const char* name = nullptr;
    bool nonBlocking = false;
    size_t before = 0;
};

class EndsByBrokenPipeSilentlyWhenTheReaderGoes : public testing::TestWithParam<Going> {};

TEST_P(EndsByBrokenPipeSilentlyWhenTheReaderGoes, When)
{
    const Going& c = GetParam();
    Pipe out = makePipe();
    Pipe err = makePipe();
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
}

constexpr Going goings[] = {
    {.name = "AfterTheFirstByte", .before = 1},
    {.name = "AfterManyLines", .before = 100000},
    {.name = "WhileItWaitsForAFullNonBlockingPipe", .nonBlocking = true},
};
INSTANTIATE_TEST_SUITE_P(Countdown, EndsByBrokenPipeSilentlyWhenTheReaderGoes, testing::ValuesIn(goings), ByName());

// A pipe takes a write of a line whole or not at all, so the program can wait for a full one
// to take more and write the line again: the first line too, when the pipe is full already as
// it starts.
struct Begun {
    const char* name;
    bool fullAtTheStart;
};

class WaitsForAFullNonBlockingPipeAndWritesEveryLineOnce : public testing::TestWithParam<Begun> {};

TEST_P(WaitsForAFullNonBlockingPipeAndWritesEveryLineOnce, Starting)
{
    Pipe out = makePipe();
    setNonBlocking(out.write.get(), true);
    size_t filled = 0;
    if (GetParam().fullAtTheStart) {
        const string filler(pipeCapacity(out.write.get()), 'x');
        ssize_t n = 0;
        while ((n = write(out.write.get(), filler.data(), filler.size())) > 0) {
            filled += static_cast<size_t>(n);
        }
        ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
        ASSERT_GT(filled, 0U);
    }
    Child child = startProgram({.out = out.write.get()});
    out.write.reset();

    if (filled > 0) {
        ASSERT_TRUE(waitsAfter(child.pid(), 0)) << "it did not wait for the pipe, full as it started";
        ASSERT_EQ(readUpTo(out.read.get(), filled), string(filled, 'x'));
    }
    const string output = readFallingBehind(child.pid(), out.read.get(), 20);
    ASSERT_FALSE(hasEnded(child.pid())) << "it stopped";
    EXPECT_TRUE(isCountdown(output));
}

constexpr Begun beginnings[] = {
    {.name = "Empty", .fullAtTheStart = false},
    {.name = "FullAlready", .fullAtTheStart = true},
};
INSTANTIATE_TEST_SUITE_P(Countdown, WaitsForAFullNonBlockingPipeAndWritesEveryLineOnce, testing::ValuesIn(beginnings),
                         ByName());

// When the wait for a full pipe fails, as it does in a sandbox that denies it or interrupts
// it, or once the limit on open files is below one, the program stops rather than try the
// write again and again. It waits in poll(2), which the C library may make as ppoll(2).
struct Unwaitable {
    const char* name = nullptr;
    int denied = 0;  // the error that poll fails with, if a filter makes it fail
    const char* message = nullptr;
};

class StopsWithStatusOneWhenItCannotWaitForAFullPipe : public testing::TestWithParam<Unwaitable> {};

TEST_P(StopsWithStatusOneWhenItCannotWaitForAFullPipe, When)
{
    const Unwaitable& c = GetParam();
    if (const auto refused = withoutFilters(); c.denied != 0 && refused) {
        GTEST_SKIP() << *refused;
    }
    const std::function<void()> setUp = [error = c.denied] {
        if (error == 0) {
            // LeakSanitizer, in a sanitized build, needs a descriptor of its own to check at exit.
            setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
            return;
        }
        for (long call : waitingCalls) {
            failSystemCall(call, error);
        }
    };
    Pipe out = makePipe();
    Pipe err = makeSocketPair(SOCK_SEQPACKET);
    setNonBlocking(out.write.get(), true);
    Child child = startInto(out, err, setUp);
    if (c.denied == 0) {
        ASSERT_TRUE(waitsAfter(child.pid(), 0)) << "it did not wait for the full pipe";
        const rlimit none{.rlim_cur = 0, .rlim_max = 0};
        ASSERT_EQ(prlimit(child.pid(), RLIMIT_NOFILE, &none, nullptr), 0) << std::strerror(errno);
        // Room for more lines, after which it has to wait again, with poll now refused.
        char page[4096];
        ASSERT_EQ(read(out.read.get(), page, sizeof page), static_cast<ssize_t>(sizeof page));
    }
    EXPECT_TRUE(stopsWithErrorLine(child, err.read.get(), c.message));
}

// A wait that a signal interrupts is restarted by the kernel where no handler runs, so EINTR
// comes only from a sandbox such as this filter.
constexpr Unwaitable unwaitables[] = {
    {.name = "PollDenied", .denied = EPERM, .message = "countdown: write error: Operation not permitted\n"},
    {.name = "PollUnknown", .denied = ENOSYS, .message = "countdown: write error: Function not implemented\n"},
    {.name = "PollInterrupted", .denied = EINTR, .message = "countdown: write error: Interrupted system call\n"},
    {.name = "FileLimitLoweredToZeroWhileItWaits", .message = "countdown: write error: Invalid argument\n"},
};
INSTANTIATE_TEST_SUITE_P(Countdown, StopsWithStatusOneWhenItCannotWaitForAFullPipe, testing::ValuesIn(unwaitables),
                         ByName());

// A terminal or a socket may take part of a line before it refuses the rest, so writing the
// line again would repeat its start: the program stops instead, as for any failed write. So
// it does on a packet socket too, which, like a pipe, takes a line whole or not at all.
enum class Refuser : std::uint8_t { terminal, streamSocket, packetSocket };

struct Full {
    const char* name;
    Refuser output;
    const char* what;
};

class StopsWithoutRepeatingALineWhenANonBlockingTerminalOrSocketIsFull : public testing::TestWithParam<Full> {};

TEST_P(StopsWithoutRepeatingALineWhenANonBlockingTerminalOrSocketIsFull, On)
{
    const Full& c = GetParam();
    Pipe output;
    switch (c.output) {
    case Refuser::terminal: {
        Terminal terminal = makeTerminal();
        if (!terminal.raw) {
            GTEST_SKIP() << "needs a raw terminal";
        }
        output = {.read = std::move(terminal.master), .write = std::move(terminal.slave)};
        break;
    }
    case Refuser::streamSocket:
        output = makeSocketPair(SOCK_STREAM);
        break;
    case Refuser::packetSocket:
        output = makeSocketPair(SOCK_SEQPACKET);
        break;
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
    ASSERT_TRUE(stopsWithErrorLine(child, err.read.get(), "countdown: write error: Resource temporarily unavailable\n"));
    const string written = readToEnd(output.read.get(), 1 << 20);
    // Whole lines in order, and perhaps the start of the next one, which the output took.
    const string expected = fromTen(linesIn(written) + 1);
    EXPECT_TRUE(sameText(written, expected.substr(0, written.size())));
    EXPECT_GT(written.size(), 0U);
}

constexpr Full fulls[] = {
    {.name = "Terminal", .output = Refuser::terminal, .what = "a terminal"},
    {.name = "StreamSocket", .output = Refuser::streamSocket, .what = "a stream socket"},
    {.name = "PacketSocket", .output = Refuser::packetSocket, .what = "a sequenced-packet socket"},
};
INSTANTIATE_TEST_SUITE_P(Countdown, StopsWithoutRepeatingALineWhenANonBlockingTerminalOrSocketIsFull,
                         testing::ValuesIn(fulls), ByName());

// A write interrupted before it takes anything can come only from a tracer or a sandbox,
// since the program has no signal handlers; it stops there as for any failed write, and so
// never spins on a write that always fails. Standard error is a sequenced-packet socket, which
// shows the error line to have come in one write. The line names the program as countdown,
// whatever name it was started under.
enum class Failing : std::uint8_t { fullDisk, closed, readerGone, interrupted, hungUpTerminal };

struct Failure {
    const char* name = nullptr;
    Failing output{};
    const char* message = nullptr;
    const char* startedAs = "countdown";
};

class StopsWithStatusOneAndOneLineWhenOutputFails : public testing::TestWithParam<Failure> {};

TEST_P(StopsWithStatusOneAndOneLineWhenOutputFails, On)
{
    const Failure& c = GetParam();
    if (const auto refused = withoutFilters(); c.output == Failing::interrupted && refused) {
        GTEST_SKIP() << *refused;
    }
    Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    Pipe gone = makePipe();
    gone.read.reset();
    Pipe untouched = makePipe();
    Terminal hungUp;
    Streams streams;
    switch (c.output) {
    case Failing::fullDisk:
        streams.out = full.get();
        break;
    case Failing::closed:
        break;
    case Failing::readerGone:
        streams.out = gone.write.get();
        streams.setUp = [] { (void)signal(SIGPIPE, SIG_IGN); };
        break;
    case Failing::interrupted:
        streams.out = untouched.write.get();
        streams.setUp = [] { failSystemCall(SYS_write, EINTR, STDOUT_FILENO); };
        break;
    case Failing::hungUpTerminal:
        hungUp = makeTerminal();
        hungUp.master.reset();  // which hangs the terminal up
        streams.out = hungUp.slave.get();
        break;
    }
    Pipe err = makeSocketPair(SOCK_SEQPACKET);
    streams.err = err.write.get();
    Child child = startProgram(streams, {}, c.startedAs);
    err.write.reset();
    EXPECT_TRUE(stopsWithErrorLine(child, err.read.get(), c.message));
    if (c.output == Failing::interrupted) {
        // Counted without a wait, so that a program that still runs shows no more than that.
        EXPECT_EQ(unreadBytes(untouched.read.get()), 0) << "bytes that an interrupted write took";
    }
}

constexpr Failure failures[] = {
    {.name = "FullDisk", .output = Failing::fullDisk, .message = "countdown: write error: No space left on device\n"},
    {.name = "FullDiskStartedAsAnotherName",
     .output = Failing::fullDisk,
     .message = "countdown: write error: No space left on device\n",
     .startedAs = "tick"},
    {.name = "OutputClosed", .output = Failing::closed, .message = "countdown: write error: Bad file descriptor\n"},
    {.name = "ReaderGoneWithSigpipeIgnored",
     .output = Failing::readerGone,
     .message = "countdown: write error: Broken pipe\n"},
    {.name = "WriteInterrupted",
     .output = Failing::interrupted,
     .message = "countdown: write error: Interrupted system call\n"},
    {.name = "HungUpTerminal",
     .output = Failing::hungUpTerminal,
     .message = "countdown: write error: Input/output error\n"},
};
INSTANTIATE_TEST_SUITE_P(Countdown, StopsWithStatusOneAndOneLineWhenOutputFails, testing::ValuesIn(failures),
                         ByName());

// A TCP reader that resets the connection, as one does that closes it with data unread, makes
// the next write fail with ECONNRESET, and only a write after that one fail with EPIPE and
// raise SIGPIPE: the program stops at the first, with the error line, and never meets the signal.
struct Reset {
    const char* name;
    bool lingerZero;
};

class StopsWithStatusOneWhenATcpReaderResetsTheConnection : public testing::TestWithParam<Reset> {};

TEST_P(StopsWithStatusOneWhenATcpReaderResetsTheConnection, When)
{
    const Reset& c = GetParam();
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
        const linger resetAtClose{.l_onoff = 1, .l_linger = 0};
        ASSERT_EQ(setsockopt(connection->read.get(), SOL_SOCKET, SO_LINGER, &resetAtClose, sizeof resetAtClose), 0)
            << std::strerror(errno);
    }
    connection->read.reset();
    EXPECT_TRUE(stopsWithErrorLine(child, err.read.get(), "countdown: write error: Connection reset by peer\n"));
}

constexpr Reset resets[] = {
    {.name = "ClosedWithDataUnread", .lingerZero = false},
    {.name = "ClosedWithDataUnreadAndLingerZero", .lingerZero = true},
};
INSTANTIATE_TEST_SUITE_P(Countdown, StopsWithStatusOneWhenATcpReaderResetsTheConnection, testing::ValuesIn(resets),
                         ByName());

// As the first process of a PID namespace, as in a container, it gets no signal that would end
// it but SIGKILL from outside the namespace: the others do nothing, and where its reader goes
// or a file-size limit is reached, the failed write ends it, with the error line, in place of
// SIGPIPE or SIGXFSZ. Under an emulator, which takes every signal itself and acts for the
// program, the emulator's behaviour would be tested, so the signals' cases are left out there.
enum class Ending : std::uint8_t { signalsThenReaderGone, fileSizeLimit, sigkill };

struct InANamespace {
    const char* name;
    Ending ending;
};

class AsTheFirstProcessOfAPidNamespaceEndsOnlyByAFailedWriteOrSigkill : public testing::TestWithParam<InANamespace> {
protected:
    // The lines it writes first, before the test does anything to it.
    [[nodiscard]] const string& first() const { return first_; }

    // Starts it writing into `out`, reads its first lines and gives its process, which has to be
    // the first of its namespace; 0, with a failure, if it is not, and 0 under an emulator,
    // where the process is the emulator's.
    // Named rather than taken apart by a structured binding, whose object clang-tidy 11's
    // analyser would take for uninitialised when it is destroyed.
    struct Watched {
        Child child;
        pid_t program = 0;
    };
    Watched startWatched(Pipe& out, int err)
    {
        Watched watched{.child = startFirstInPidNamespace({.out = out.write.get(), .err = err})};
        out.write.reset();
        const string begun = readUpTo(out.read.get(), first_.size());
        const pid_t program = childOf(watched.child.pid());
        if (begun != first_ || program == 0) {
            ADD_FAILURE() << "it wrote " << excerpt(begun) << " where " << excerpt(first_) << " was expected"
                          << (program == 0 ? ", and unshare started no process" : "");
            return watched;
        }
        if (programIsEmulated()) {
            return watched;
        }
        EXPECT_EQ(pidInItsNamespace(program), 1) << "the program is not the first process of its namespace";
        if (!HasFailure()) {
            watched.program = program;
        }
        return watched;
    }

private:
    string first_ = fromTen(3);
};

TEST_P(AsTheFirstProcessOfAPidNamespaceEndsOnlyByAFailedWriteOrSigkill, When)
{
    if (pidNamespace().unshare.empty()) {
        GTEST_SKIP() << "unshare(1) cannot make a PID namespace here: " << pidNamespace().refusal;
    }
    switch (GetParam().ending) {
    case Ending::signalsThenReaderGone: {
        Pipe out = makePipe();
        Pipe err = makeSocketPair(SOCK_SEQPACKET);
        Watched watched = startWatched(out, err.write.get());
        Child& child = watched.child;
        const pid_t program = watched.program;
        err.write.reset();
        if (programIsEmulated()) {
            GTEST_SKIP() << "under an emulator, which takes the signals in place of the program";
        }
        ASSERT_NE(program, 0);
        const int ignored[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM};
        for (int sig : ignored) {
            ASSERT_EQ(kill(program, sig), 0) << strsignal(sig) << ": " << std::strerror(errno);
        }
        // Had a signal ended it, no more than a full pipe and the write under way would follow.
        const size_t beyond = pipeCapacity(out.read.get()) + 4096;
        string output = first() + readUpTo(out.read.get(), beyond + 1);
        if (output.size() <= first().size() + beyond) {
            const auto status = child.end();
            FAIL() << "it stopped writing after SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 and SIGALRM, with "
                   << output.size() << " bytes written: "
                   << (status ? describe(*status) : "it went silent, still running");
        }
        output.resize(output.rfind('\n') + 1);  // the read may end inside a line
        ASSERT_TRUE(isCountdown(output));
        out.read.reset();
        ASSERT_TRUE(stopsWithErrorLine(child, err.read.get(), "countdown: write error: Broken pipe\n"));
        break;
    }
    case Ending::fileSizeLimit: {
        if (programIsEmulated()) {
            GTEST_SKIP() << "under an emulator, which takes SIGXFSZ in place of the program";
        }
        char path[] = "/tmp/countdown-test-XXXXXX";
        Fd file(mkstemp(path));
        ASSERT_GE(file.get(), 0);
        unlink(path);
        constexpr size_t limit = 5000;
        Pipe err = makeSocketPair(SOCK_SEQPACKET);
        Child child = startFirstInPidNamespace({.out = file.get(), .err = err.write.get(), .setUp = [] {
                                                    const rlimit most{.rlim_cur = limit, .rlim_max = limit};
                                                    setrlimit(RLIMIT_FSIZE, &most);
                                                }});
        err.write.reset();
        ASSERT_TRUE(stopsWithErrorLine(child, err.read.get(), "countdown: write error: File too large\n"));
        lseek(file.get(), 0, SEEK_SET);
        const string written = readToEnd(file.get(), limit);
        // Whole lines, then the part of the next one that fitted.
        ASSERT_TRUE(sameText(written, fromTen(linesIn(written) + 1).substr(0, limit)));
        break;
    }
    case Ending::sigkill: {
        Pipe out = makePipe();
        // unshare cannot end by SIGKILL in turn as it does by other signals, and says so: that
        // it ends, once the program has, is what shows here.
        Fd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
        Watched watched = startWatched(out, null.get());
        Child& child = watched.child;
        const pid_t program = watched.program;
        if (programIsEmulated()) {
            GTEST_SKIP() << "under an emulator, which takes the signals in place of the program";
        }
        ASSERT_NE(program, 0);
        ASSERT_EQ(kill(program, SIGKILL), 0) << std::strerror(errno);
        EXPECT_TRUE(child.end().has_value()) << "it is still running " << patience.count() << " s after SIGKILL";
        break;
    }
    }
}

constexpr InANamespace namespaceCases[] = {
    {.name = "SignalsThatEndItElsewhereThenItsReaderGoes", .ending = Ending::signalsThenReaderGone},
    {.name = "FileSizeLimit", .ending = Ending::fileSizeLimit},
    {.name = "SigkillFromOutside", .ending = Ending::sigkill},
};
INSTANTIATE_TEST_SUITE_P(Countdown, AsTheFirstProcessOfAPidNamespaceEndsOnlyByAFailedWriteOrSigkill,
                         testing::ValuesIn(namespaceCases), ByName());

TEST(Countdown, KeepsItsMemoryConstant)
{
    Fd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    Child child = startProgram({.out = null.get()});

    ASSERT_TRUE(waitForLines(child.pid(), 100));
    const auto early = memoryOf(child.pid());
    ASSERT_EQ(early.size(), 4U);
    // A byte kept for every line would show as a megabyte by then, a frame for every line as
    // far more; a million lines stay well within the test's time on one loaded CPU, as in a
    // package build pinned to one CPU running the suite in parallel. An emulator keeps memory
    // of its own as it translates, so there each figure may move by a megabyte at most;
    // natively it must not move at all. An emulator also runs the program many times slower,
    // the more so beside other emulated builds on few cores, so there 300,000 lines, which
    // still show a frame or a few bytes kept for every line.
    const bool underEmulator = programIsEmulated();
    ASSERT_TRUE(waitForLines(child.pid(), underEmulator ? 300'000 : 1'000'000));
    const long margin = underEmulator ? 1024 : 0;
    const auto late = memoryOf(child.pid());
    for (const auto& [field, kb] : early) {
        EXPECT_LE(std::abs(late.at(field) - kb), margin)
            << field << " went from " << kb << " kB to " << late.at(field) << " kB";
    }
}

}  // namespace
