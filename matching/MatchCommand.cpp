// `zel --match`.
#include "matching/MatchCommand.h"

#include "analysis/InfoCommand.h"
#include "matching/Format.h"
#include "matching/MatchRunner.h"

#include <cmath>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace zel::matching {

namespace {

// Compares two or three files and prints the result as text, one line per file followed by the
// audit. Each path first goes through the info command's check, then is probed and loaded into the
// runner slot with the same index as its argument, so names, analyses and plan entries line up.
// The command blocks until the runner has finished, and prints results only if every file was
// decoded.
std::string FileLine(const std::string& name, const SlotAnalysis& analysis, const SlotMatch& match) {
    const std::string offset = match.aligned ? Format("%+lld frames", static_cast<long long>(match.shiftFrames))
                                             : std::string("none");
    return name + Format(": loudness %.2f LUFS, peak %.2f dBFS, true peak %.2f dBTP, gain %.2f dB, offset ",
                         analysis.loudnessLufs, 20.0 * std::log10(analysis.samplePeak),
                         20.0 * std::log10(analysis.truePeak), match.gainDb) +
           offset + Format(", polarity %s, correlation %.3f", match.invert ? "inverted" : "normal",
                           match.alignment.correlation);
}

// Every file through `--info`'s own check, so a refusal reads the same.
bool AllSupported(int argc, const char* const* argv, std::ostream& err) {
    // The info text goes to a stream that is dropped; complaints still reach err.
    std::ostringstream ignored;
    return RunInfoCommand(argc, argv, ignored, err) == 0;
}

}  // namespace

int RunMatchCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    if (argc < 2 || argc > kSlots) {
        err << "usage: zel --match FILE FILE [FILE]\n";
        return 2;
    }
    if (!AllSupported(argc, argv, err)) return 2;

    MatchRunner runner(kCommandRateHz);
    std::vector<std::string> names;
    for (int i = 0; i < argc; ++i) {
        CAudioFileInfo record;
        record.m_strPath = argv[i];
        record.Probe();
        runner.load(i, record);
        names.push_back(std::filesystem::path(argv[i]).filename().string());
    }
    runner.wait();
    // Each failed file is named before the command gives up, not just the first.
    bool decoded = true;
    for (int i = 0; i < argc; ++i) {
        if (runner.state(i).phase != MatchRunner::Phase::Done) {
            err << names[static_cast<size_t>(i)] << ": cannot be decoded\n";
            decoded = false;
        }
    }
    const std::shared_ptr<const MatchPlan> plan = runner.plan();
    // A failed file counts as an empty slot, so a plan can exist without it; stopping here keeps
    // the dereferences below from meeting a null analysis or an empty plan entry.
    if (!decoded || !plan) return 2;

    for (int i = 0; i < argc; ++i) {
        out << FileLine(names[static_cast<size_t>(i)], *runner.analysis(i), *plan->slots[i]) << '\n';
    }
    for (const std::string& line : plan->audit) out << "audit: " << line << '\n';
    return plan->allAligned() ? 0 : 1;
}

}  // namespace zel::matching
