// diamond-preview as a user runs it: the GIF it writes, read back with giflib
// and replayed frame by frame, and how it refuses what it cannot do.

#include "animation.h"
#include "await.h"
#include "decoded_gif.h"
#include "expected_palette.h"
#include "files.h"
#include "process.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TemporaryDirectory : public TestSupport::TemporaryDirectory {
public:
    TemporaryDirectory() : TestSupport::TemporaryDirectory("diamond-preview") {}
};

constexpr int width = 800;
constexpr int depth = 816;
constexpr int frames_per_cycle = 98;
constexpr const char* usage = "usage: diamond-preview [--all-cycles] [OUTPUT] | --help | --version\n";

using Picture = std::vector<std::uint8_t>;

std::size_t Index(int x, int y)
{
    return static_cast<std::size_t>(y) * std::size_t{width} + static_cast<std::size_t>(x);
}

std::uint8_t At(const Picture& picture, int x, int y)
{
    return picture[Index(x, y)];
}

// The pictures at the ring ends of one cycle, as the tests work the cycle out
// from the diamond's shape (tests/support/animation.h): frame k shows the
// drawing area once k rings have been painted.
class ExpectedCycle {
public:
    const Picture& Next()
    {
        picture_ = AnimationTesting::CyclePicture(AnimationTesting::BlocksAfterRings(++frame_));
        return picture_;
    }

private:
    int frame_ = 0;
    Picture picture_;
};

struct Bounds {
    int left, top, width, height;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

std::ostream& operator<<(std::ostream& out, const Bounds& bounds)
{
    return out << bounds.width << "x" << bounds.height << " at (" << bounds.left << ", " << bounds.top << ")";
}

Bounds FrameBounds(const SavedImage& frame)
{
    const GifImageDesc& area = frame.ImageDesc;
    return {area.Left, area.Top, area.Width, area.Height};
}

// The smallest rectangle around every pixel in which the pictures differ.
std::optional<Bounds> DifferenceBounds(const Picture& before, const Picture& after)
{
    int left = width, top = depth, right = -1, bottom = -1;
    for (int y = 0; y < depth; ++y)
        for (int x = 0; x < width; ++x)
            if (At(before, x, y) != At(after, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return std::nullopt;
    return Bounds{left, top, right - left + 1, bottom - top + 1};
}

using TestSupport::ReadFile;
using TestSupport::WriteFile;

// The real binary, in `directory`, with an empty environment.
TestSupport::ProcessResult RunPreview(const fs::path& directory, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), PREVIEW_BINARY);
    TestSupport::ProcessOptions options;
    options.working_directory = directory.string();
    return TestSupport::RunToEnd(arguments, options);
}

// The GIF of one run, made once and shared by the tests that only read it.
class PreviewGif {
public:
    explicit PreviewGif(const std::vector<std::string>& arguments)
    {
        const auto result = RunPreview(directory_.Path(), arguments);
        if (result.exit_status != 0)
            throw std::runtime_error("diamond-preview failed: " + result.err);
        gif_.emplace((directory_.Path() / "diamond.gif").string());
        bytes_ = ReadFile(directory_.Path() / "diamond.gif");
    }
    const DecodedGif& Gif() const { return *gif_; }
    const std::string& Bytes() const { return bytes_; }

private:
    TemporaryDirectory directory_;
    std::optional<DecodedGif> gif_;
    std::string bytes_;
};

const PreviewGif& OneCyclePreview()
{
    static const PreviewGif preview({});
    return preview;
}

const DecodedGif& OneCycle()
{
    return OneCyclePreview().Gif();
}

const DecodedGif& AllCycles()
{
    static const PreviewGif preview({"--all-cycles"});
    return preview.Gif();
}

// ---- A run that succeeds ----

// Names a case by its arguments in test listings.
void PrintArguments(const std::vector<std::string>& arguments, std::ostream* out)
{
    *out << "diamond-preview";
    for (const auto& argument : arguments)
        *out << ' ' << argument;
}

struct WrittenCase {
    std::vector<std::string> arguments;
    std::string file;
    int frames;
};

void PrintTo(const WrittenCase& c, std::ostream* out) { PrintArguments(c.arguments, out); }

class PreviewWrites : public testing::TestWithParam<WrittenCase> {};

TEST_P(PreviewWrites, TheOneFileItIsAskedForAndSaysNothing)
{
    const WrittenCase& expected = GetParam();
    TemporaryDirectory directory;
    const auto result = RunPreview(directory.Path(), expected.arguments);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(directory.Names(), std::set<std::string>{expected.file});
    EXPECT_EQ(DecodedGif((directory.Path() / expected.file).string()).FrameCount(), expected.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, PreviewWrites,
    testing::Values(WrittenCase{{}, "diamond.gif", frames_per_cycle},
                    WrittenCase{{"picture.gif"}, "picture.gif", frames_per_cycle},
                    WrittenCase{{"--all-cycles"}, "diamond.gif", 3 * frames_per_cycle},
                    WrittenCase{{"picture.gif", "--all-cycles"}, "picture.gif", 3 * frames_per_cycle}));

// ---- What the GIF holds ----

TEST(PreviewGifTest, IsTheDrawingAreaInTheSixteenColours)
{
    const DecodedGif& gif = OneCycle();
    EXPECT_EQ(gif.Width(), width);
    EXPECT_EQ(gif.Depth(), depth);
    EXPECT_EQ(gif.Palette(), std::vector<std::uint32_t>(TestSupport::palette_rgb.begin(), TestSupport::palette_rgb.end()));
}

TEST(PreviewGifTest, ShowsEveryFrameFor50msOverTheOneBeforeAndLoopsForever)
{
    for (const DecodedGif* gif : {&OneCycle(), &AllCycles()}) {
        EXPECT_TRUE(gif->LoopsForever());
        for (int frame = 0; frame < gif->FrameCount(); ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame + 1));
            const GraphicsControlBlock control = gif->Control(frame);
            EXPECT_EQ(control.DelayTime, 5);
            EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
        }
    }
}

TEST(PreviewGifTest, EveryFrameIsThePictureAtTheEndOfItsRing)
{
    for (const DecodedGif* gif : {&OneCycle(), &AllCycles()}) {
        Replay replay(*gif);
        ExpectedCycle expected;
        for (int frame = 0; frame < gif->FrameCount(); ++frame) {
            if (frame % frames_per_cycle == 0)
                expected = ExpectedCycle();
            replay.Draw(frame);
            ASSERT_EQ(replay.Canvas(), expected.Next()) << "frame " << frame + 1;
        }
    }
}

// The three pictures a person looks for, checked on their own features.
TEST(PreviewGifTest, StartsWithRingOneAndShowsTheWholeDiamondThenNothing)
{
    const DecodedGif& gif = OneCycle();
    Replay replay(gif);
    std::vector<Picture> pictures;
    for (int frame = 0; frame < gif.FrameCount(); ++frame) {
        replay.Draw(frame);
        pictures.push_back(replay.Canvas());
    }
    ASSERT_EQ(pictures.size(), std::size_t{frames_per_cycle});

    // Ring 1: the four vertex blocks and a block on each arm in green, all else black.
    const Picture& first = pictures.front();
    EXPECT_EQ(std::set<std::uint8_t>(first.begin(), first.end()), (std::set<std::uint8_t>{0, 2}));
    for (auto [x, y] : {std::pair{8, 392}, {400, 8}, {784, 400}, {392, 784}, {204, 204}, {588, 204}, {588, 588}, {204, 588}})
        EXPECT_EQ(At(first, x, y), 2) << "(" << x << ", " << y << ")";
    for (auto [x, y] : {std::pair{7, 396}, {396, 7}, {785, 396}, {396, 785}, {396, 396}, {20, 396}})
        EXPECT_EQ(At(first, x, y), 0) << "(" << x << ", " << y << ")";

    // After ring 49: painted from 8 to 784 on both axes; along the middle row
    // and column, ring j shows in colour j mod 15 + 1 on both sides.
    const Picture& full = pictures[48];
    EXPECT_EQ(DifferenceBounds(Picture(full.size(), 0), full), (Bounds{8, 8, 777, 777}));
    for (int ring = 1; ring <= 49; ++ring) {
        SCOPED_TRACE("ring " + std::to_string(ring));
        const auto colour = static_cast<std::uint8_t>(ring % 15 + 1);
        const int near = 8 * ring + 4, far = 788 - 8 * ring;
        EXPECT_EQ(At(full, near, 396), colour);
        EXPECT_EQ(At(full, far, 396), colour);
        EXPECT_EQ(At(full, 396, near), colour);
        EXPECT_EQ(At(full, 396, far), colour);
    }

    // After the erase phase the drawing area is black again.
    const Picture& last = pictures.back();
    EXPECT_TRUE(std::all_of(last.begin(), last.end(), [](std::uint8_t index) { return index == 0; }));
}

TEST(PreviewGifTest, FramesHoldOnlyTheRectangleThatChanged)
{
    const DecodedGif& gif = OneCycle();
    ASSERT_EQ(gif.FrameCount(), frames_per_cycle);
    EXPECT_EQ(FrameBounds(gif.Frame(0)), (Bounds{0, 0, width, depth}));
    ExpectedCycle expected;
    Picture before = expected.Next();
    for (int frame = 1; frame < gif.FrameCount(); ++frame) {
        const Picture& after = expected.Next();
        EXPECT_EQ(FrameBounds(gif.Frame(frame)), DifferenceBounds(before, after)) << "frame " << frame + 1;
        before = after;
    }
}

// ---- What it refuses ----

struct RefusedCase {
    std::vector<std::string> arguments;
    std::string err;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { PrintArguments(c.arguments, out); }

class PreviewRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(PreviewRefuses, WhatItDoesNotKnowAndWritesNothing)
{
    TemporaryDirectory directory;
    const auto result = RunPreview(directory.Path(), GetParam().arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_TRUE(directory.Names().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, PreviewRefuses,
    testing::Values(
        RefusedCase{{"--bogus"}, std::string("diamond-preview: unknown option '--bogus'\n") + usage},
        RefusedCase{{"-a", "out.gif"}, std::string("diamond-preview: unknown option '-a'\n") + usage},
        RefusedCase{{"--all-cycles=3"}, std::string("diamond-preview: unknown option '--all-cycles=3'\n") + usage},
        RefusedCase{{"a.gif", "b.gif"}, std::string("diamond-preview: more than one output file\n") + usage}));

TEST(PreviewHelpTest, PrintsTheUsageAndWritesNothing)
{
    TemporaryDirectory directory;
    const auto result = RunPreview(directory.Path(), {"--help"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, usage);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(directory.Names().empty());
}

struct UnwritableCase {
    std::string output;
    std::string reason;
};

void PrintTo(const UnwritableCase& c, std::ostream* out) { PrintArguments({c.output}, out); }

class PreviewUnwritable : public testing::TestWithParam<UnwritableCase> {};

TEST_P(PreviewUnwritable, PathIsRefusedInOneLineAndLeavesNoFile)
{
    TemporaryDirectory directory;
    WriteFile(directory.Path() / "plain.txt", "text");
    fs::create_directory(directory.Path() / "folder");
    const auto before = directory.Names();

    const auto result = RunPreview(directory.Path(), {GetParam().output});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "diamond-preview: cannot write '" + GetParam().output + "': " + GetParam().reason + "\n");
    EXPECT_EQ(directory.Names(), before);
    EXPECT_TRUE(fs::is_empty(directory.Path() / "folder"));
    EXPECT_EQ(ReadFile(directory.Path() / "plain.txt"), "text");
}

INSTANTIATE_TEST_SUITE_P(Paths, PreviewUnwritable,
                         testing::Values(UnwritableCase{"missing/diamond.gif", "No such file or directory"},
                                         UnwritableCase{"plain.txt/diamond.gif", "Not a directory"},
                                         UnwritableCase{"folder", "Is a directory"}));

// A file-size limit makes a write fail partway through the GIF, the way a
// full device does; what was under the final name must be untouched.
class PreviewWriteFails : public testing::TestWithParam<std::optional<std::string>> {};

TEST_P(PreviewWriteFails, MidwayAndTheFinalNameKeepsWhatItHad)
{
    TemporaryDirectory directory;
    const auto& old_content = GetParam();
    if (old_content)
        WriteFile(directory.Path() / "diamond.gif", *old_content);
    const auto before = directory.Names();

    TestSupport::ProcessOptions options;
    options.working_directory = directory.Path().string();
    // 64 blocks of at most 1 KiB: room for the first frames, not for the whole GIF.
    const auto result = TestSupport::RunToEnd(
        {"/bin/sh", "-c", "ulimit -f 64 && exec \"$0\" \"$@\"", PREVIEW_BINARY, "diamond.gif"}, options);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "diamond-preview: cannot write 'diamond.gif': File too large\n");
    EXPECT_EQ(directory.Names(), before);
    if (old_content) {
        EXPECT_EQ(ReadFile(directory.Path() / "diamond.gif"), *old_content);
    }
}

INSTANTIATE_TEST_SUITE_P(OldFile, PreviewWriteFails,
                         testing::Values(std::nullopt, std::optional<std::string>("an older picture")));

// A signal that ends the process while the GIF is being written: caught at
// a write into the unfinished file, stopped there under ptrace, signalled,
// let go. The unfinished file is removed and the process ends by the signal.
struct EndingSignal {
    const char* name;
    int number;
};

void PrintTo(const EndingSignal& ending, std::ostream* out)
{
    *out << ending.name;
}

class PreviewSignalled : public testing::TestWithParam<EndingSignal> {};

// The name of the file that `descriptor` of process `pid` writes to.
std::string FileOf(pid_t pid, unsigned long long descriptor)
{
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), error).string();
}

TEST_P(PreviewSignalled, MidwayRemovesTheUnfinishedFileAndEndsByTheSignal)
{
    TemporaryDirectory directory;
    WriteFile(directory.Path() / "diamond.gif", "an older picture");
    const std::string binary = PREVIEW_BINARY;
    const pid_t test_program = getpid();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    constexpr int not_traced = 126;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != test_program || chdir(directory.Path().c_str()) != 0)
            _exit(127);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(not_traced);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        execl(binary.c_str(), binary.c_str(), "--all-cycles", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == not_traced)
        GTEST_SKIP() << "this system does not let a test program trace its child (ptrace)";
    ASSERT_TRUE(WIFSTOPPED(status)) << "not stopped at its start";
    // The process goes with the test, however the test ends.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);

    // On to its third write into the unfinished file.
    int writes = 0;
    std::string unfinished;
    while (writes < 3) {
        ASSERT_EQ(ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr), 0);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << "it ended before its third write";
        if (WSTOPSIG(status) != (SIGTRAP | 0x80))
            continue;
        __ptrace_syscall_info call{};
        ASSERT_GT(ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call), 0);
        if (call.op != PTRACE_SYSCALL_INFO_ENTRY || call.entry.nr != SYS_write)
            continue;
        const std::string file = FileOf(pid, call.entry.args[0]);
        if (file.ends_with(".tmp")) {
            unfinished = file;
            ++writes;
        }
    }
    EXPECT_TRUE(fs::exists(unfinished)) << unfinished;
    kill(pid, GetParam().number);
    ASSERT_EQ(ptrace(PTRACE_DETACH, pid, nullptr, nullptr), 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    EXPECT_TRUE(WIFSIGNALED(status)) << "ended with status " << WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), GetParam().number);
    }
    EXPECT_EQ(directory.Names(), std::set<std::string>{"diamond.gif"}) << "the unfinished file is left";
    EXPECT_EQ(ReadFile(directory.Path() / "diamond.gif"), "an older picture");
}

INSTANTIATE_TEST_SUITE_P(Signals, PreviewSignalled,
                         testing::Values(EndingSignal{"SIGINT", SIGINT}, EndingSignal{"SIGTERM", SIGTERM},
                                         EndingSignal{"SIGHUP", SIGHUP}),
                         [](const auto& test) { return std::string(test.param.name); });

// A reader of standard output that goes away ends it as it ends any other
// tool that writes there: by SIGPIPE, saying nothing.
TEST(PreviewToAPipe, WhoseReaderHasGoneEndsItBySigpipeSilently)
{
    TemporaryDirectory directory;
    TestSupport::ProcessOptions options;
    options.working_directory = directory.Path().string();
    options.stdout_reader_gone = true;
    const auto result = TestSupport::RunToEnd({PREVIEW_BINARY, "-"}, options);
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(directory.Names().empty());
}

// ---- What stands under the name ----

// What the test makes in its folder before the run, where the shell cannot.
enum class Made { nothing, fifo, socket };
// Where the GIF must come out, byte for byte the one a new file gets.
enum class GifAt { nowhere, standard_output, fifo, file };

struct TargetCase {
    const char* name;
    Made made = Made::nothing;
    // Shell commands run in the test's folder; `preview` runs the binary.
    std::string run;
    std::vector<std::string> kinds = {};  // "NAME: KIND" after the run, as stat -c '%n: %F' gives them
    std::set<std::string> folder = {};    // every name in the folder after the run: no temporary left
    GifAt gif = GifAt::nowhere;
    std::string gif_file = {};       // for GifAt::file
    std::string err = {};            // with it, exit status 1 and no GIF anywhere
    bool needs_root = false;
};

void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.run; }

// Runs a case's commands, then records what its names are. As root they run
// in a mount namespace of their own over a /dev of their own, made here, so
// that a fault replaces nothing of the machine's; a user's faults cannot.
constexpr const char* target_script = R"(set -e
if [ -n "$private_dev" ]; then
    mount -t tmpfs -o mode=0755 diamond-test-dev /dev
    mknod -m 666 /dev/null c 1 3
    ln -s /proc/self/fd /dev/fd
    ln -s /proc/self/fd/1 /dev/stdout
    ln -s /proc/self/fd/2 /dev/stderr
fi
# Ends with the shell should the test end first.
preview() { setpriv --pdeathsig KILL "$preview_binary" "$@"; }
status=0
eval "$run" || status=$?
[ $# -eq 0 ] || stat -c '%n: %F' "$@" > "$kinds"
exit "$status"
)";

// Whether this process may make a mount namespace of its own, with a /dev
// of its own in it.
bool PrivateMountsWork()
{
    static const bool work = TestSupport::RunToEnd({"/usr/bin/unshare", "--mount", "--propagation", "private",
                                                    "/bin/mount", "-t", "tmpfs", "diamond-test-dev", "/dev"},
                                                   {})
                                 .exit_status == 0;
    return work;
}

void MakeSocket(const fs::path& path)
{
    // A socket's address holds about a hundred bytes, less than a build
    // folder's path may take: the socket is named through its folder's
    // descriptor.
    const int folder = open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0) << "cannot open " << path.parent_path();
    const std::string name = "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool fits = name.size() < sizeof address.sun_path;
    name.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool bound = listener >= 0 && fits &&
                       bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (listener >= 0) {
        close(listener);
    }
    close(folder);
    ASSERT_TRUE(bound) << "cannot make a socket at " << path;
}

// Everything written into the FIFO that `reader` reads, until its writer
// closes it or `process` ends without ever opening it.
std::string ReadWhileRunning(int reader, const TestSupport::Process& process)
{
    std::string bytes;
    char buffer[65536];
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < TestSupport::hang_bound) {
        pollfd ready{reader, POLLIN, 0};
        // Until a writer first opens it, a FIFO shows neither data nor its end.
        if (poll(&ready, 1, 100) == 0) {
            if (!process.Running())
                break;
            continue;
        }
        const ssize_t count = read(reader, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count > 0)
            bytes.append(buffer, static_cast<std::size_t>(count));
        else if (errno != EAGAIN && errno != EINTR)
            break;
    }
    return bytes;
}

class PreviewTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(PreviewTarget, IsWrittenAsWhatItIsAndNeverReplaced)
{
    const TargetCase& row = GetParam();
    const bool root = geteuid() == 0;
    if (row.needs_root && !root)
        GTEST_SKIP() << "needs root: it makes a device node (mknod), in a /dev of its own";
    if (root && !PrivateMountsWork())
        GTEST_SKIP() << "as root this runs only in a mount namespace of its own, over a /dev of its own, "
                        "and none can be made here (unshare --mount, then mount -t tmpfs over /dev, failed)";

    TemporaryDirectory directory;
    const TestSupport::TemporaryDirectory record("diamond-preview-kinds");
    const fs::path kinds = record.Path() / "kinds";
    int fifo = -1;
    if (row.made == Made::fifo) {
        ASSERT_EQ(mkfifo((directory.Path() / "fifo").c_str(), 0600), 0);
        // Open before the run, so the preview never waits for a reader.
        fifo = open((directory.Path() / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
    }
    if (row.made == Made::socket)
        MakeSocket(directory.Path() / "socket");

    std::vector<std::string> command = {"/bin/sh", "-c", target_script, "sh"};
    if (root)
        command.insert(command.begin(), {"/usr/bin/unshare", "--mount", "--propagation", "private"});
    for (const auto& kind : row.kinds)
        command.push_back(kind.substr(0, kind.find(": ")));
    TestSupport::ProcessOptions options;
    options.working_directory = directory.Path().string();
    options.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "preview_binary=" PREVIEW_BINARY,
                           "run=" + row.run, "kinds=" + kinds.string(),
                           std::string("private_dev=") + (root ? "1" : "")};
    TestSupport::Process process(command, options);
    const std::string through_fifo = fifo >= 0 ? ReadWhileRunning(fifo, process) : "";
    if (fifo >= 0)
        close(fifo);
    const auto result = process.Wait();

    const std::string& gif = OneCyclePreview().Bytes();
    EXPECT_EQ(result.exit_status, row.err.empty() ? 0 : 1);
    EXPECT_EQ(result.err, row.err);
    EXPECT_TRUE(result.out == (row.gif == GifAt::standard_output ? gif : ""))
        << "standard output: " << result.out.size() << " bytes";
    EXPECT_TRUE(through_fifo == (row.gif == GifAt::fifo ? gif : ""))
        << "through the FIFO: " << through_fifo.size() << " bytes";
    if (row.gif == GifAt::file) {
        EXPECT_TRUE(ReadFile(directory.Path() / row.gif_file) == gif) << row.gif_file << " is not the GIF";
    }
    std::string expected_kinds;
    for (const auto& kind : row.kinds)
        expected_kinds += kind + "\n";
    EXPECT_EQ(ReadFile(kinds), expected_kinds);
    EXPECT_EQ(directory.Names(), row.folder);
}

std::string CannotWrite(const std::string& name, const std::string& reason)
{
    return "diamond-preview: cannot write '" + name + "': " + reason + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Names, PreviewTarget,
    testing::Values(
        // Streams, written directly, also through a link.
        TargetCase{.name = "dev_stdout_a_pipe", .run = "preview /dev/stdout",
                   .kinds = {"/dev/stdout: symbolic link"}, .gif = GifAt::standard_output},
        TargetCase{.name = "dev_null", .run = "preview /dev/null",
                   .kinds = {"/dev/null: character special file"}},
        TargetCase{.name = "dev_stdout_to_dev_null", .run = "preview /dev/stdout > /dev/null",
                   .kinds = {"/dev/stdout: symbolic link", "/dev/null: character special file"}},
        TargetCase{.name = "link_to_dev_null", .run = "ln -s /dev/null link && preview link",
                   .kinds = {"link: symbolic link", "/dev/null: character special file"}, .folder = {"link"}},
        TargetCase{.name = "link_to_a_device_node", .run = "mknod -m 666 /dev/picture c 1 3 && "
                                                           "ln -s /dev/picture link && preview link",
                   .kinds = {"link: symbolic link", "/dev/picture: character special file"},
                   .folder = {"link"}, .needs_root = true},
        TargetCase{.name = "fifo", .made = Made::fifo, .run = "preview fifo", .kinds = {"fifo: fifo"},
                   .folder = {"fifo"}, .gif = GifAt::fifo},
        // Standard output by its name, whatever it is.
        TargetCase{.name = "dash_a_pipe", .run = "preview -", .gif = GifAt::standard_output},
        TargetCase{.name = "dash_a_file", .run = "preview - > picture.gif",
                   .kinds = {"picture.gif: regular file"}, .folder = {"picture.gif"}, .gif = GifAt::file,
                   .gif_file = "picture.gif"},
        // A link to a file: the file is replaced, the link stays.
        TargetCase{.name = "link_to_a_file", .run = "echo older > picture.gif && ln -s picture.gif link.gif && "
                                                    "preview link.gif",
                   .kinds = {"link.gif: symbolic link", "picture.gif: regular file"},
                   .folder = {"link.gif", "picture.gif"}, .gif = GifAt::file, .gif_file = "picture.gif"},
        // Neither a file nor a stream: refused, and left as it was.
        TargetCase{.name = "socket", .made = Made::socket, .run = "preview socket", .kinds = {"socket: socket"},
                   .folder = {"socket"}, .err = CannotWrite("socket", "Is a socket")},
        TargetCase{.name = "link_to_a_folder", .run = "mkdir pictures && ln -s pictures link && preview link",
                   .kinds = {"link: symbolic link", "pictures: directory"}, .folder = {"link", "pictures"},
                   .err = CannotWrite("link", "Is a directory")},
        TargetCase{.name = "link_to_nothing", .run = "ln -s missing.gif link.gif && preview link.gif",
                   .kinds = {"link.gif: symbolic link"}, .folder = {"link.gif"},
                   .err = CannotWrite("link.gif", "Is a link to a missing file")},
        TargetCase{.name = "block_device", .run = "mknod -m 666 /dev/picture b 0 0 && preview /dev/picture",
                   .kinds = {"/dev/picture: block special file"},
                   .err = CannotWrite("/dev/picture", "Is a block device"), .needs_root = true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
