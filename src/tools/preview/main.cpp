// Start-up of diamond-preview: runs the unchanged program on the off-screen
// layer and writes what it paints as an animated GIF.

#include "platform/posix/standard_descriptors.h"
#include "services/runtime.h"
#include "frame_recorder.h"
#include "platform/offscreen/offscreen.h"
#include "tools/formats/output_file.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr const char* usage = "usage: diamond-preview [--all-cycles] [OUTPUT] | --help | --version\n";

struct Options {
    std::string output = "diamond.gif";
    bool all_cycles = false;
};

int UsageError(const std::string& problem)
{
    std::fprintf(stderr, "diamond-preview: %s\n%s", problem.c_str(), usage);
    return Offscreen::exit_usage;
}

int WriteError(const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "diamond-preview: cannot write '%s': %s\n", path.c_str(), reason.c_str());
    return Offscreen::exit_failure;
}

}  // namespace

int main(int argc, char** argv)
{
    Posix::CoverClosedStandardDescriptors();
    Options options;
    bool output_given = false;
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        if (argument == "--all-cycles") {
            options.all_cycles = true;
        } else if (argument == "--help") {
            std::fputs(usage, stdout);
            return Runtime::exit_normal;
        } else if (argument == "--version") {
            std::printf("diamond-preview %s\n", DIAMOND_VERSION);
            return Runtime::exit_normal;
        } else if (argument.starts_with('-') && argument != OutputFile::standard_output) {
            return UsageError("unknown option '" + argument + "'");
        } else if (output_given) {
            return UsageError("more than one output file");
        } else {
            options.output = argument;
            output_given = true;
        }
    }

    // Past a file-size limit a write then fails, as on a full device, and is
    // reported like one, instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);

    try {
        OutputFile file(options.output);
        FrameRecorder recorder(file.Descriptor());
        // The cycles are alike, so one shows everything. A cycle is over at
        // the first picture that is all black again once painting has begun.
        bool painting_begun = false;
        bool cycle_over = false;
        Offscreen::OnPause([&](std::uint32_t milliseconds) {
            const BackBuffer* picture = Offscreen::Picture();
            if (picture == nullptr || cycle_over)
                return;
            recorder.Record(*picture, milliseconds);
            if (options.all_cycles)
                return;
            const bool black =
                std::ranges::all_of(picture->Pixels(), [](std::uint32_t colour) { return colour == 0; });
            painting_begun = painting_begun || !black;
            cycle_over = painting_begun && black;
        });
        // A refused write comes back as an exception out of a pause, through the program.
        RunProgram();
        Offscreen::OnPause(nullptr);
        if (!recorder.Finish())
            return WriteError(options.output, "the program painted nothing");
        file.Commit();
    } catch (const std::system_error& error) {
        return WriteError(options.output, error.code().message());
    } catch (const std::exception& error) {
        return WriteError(options.output, error.what());
    }
    return Runtime::exit_normal;
}
