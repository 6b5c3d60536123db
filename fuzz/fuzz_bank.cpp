// The bank loader on any bytes, under every name memlist and memconv meet:
// it returns, every offset it names lies in the file (a message's at its
// F0), its problems are a few of each kind and one line counting the rest,
// and what it read survives memconv's .syx and .mid unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "banks/bank_convert.h"
#include "d10/bank.h"

using namespace banks;

namespace {

const char* const NAMES[] = {"bank.syx", "bank.mid", "BANK.INT", "set.tmb",
                             "set.ptc",  "bank",     "bank.d10"};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "property does not hold: %s\n", what);
    std::abort();
}

// Every byte either bank's writes put into the image is in the other one
// too, the same.
void check_same_data(const d10::Bank& a, const d10::Bank& b) {
    for (const auto& [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}})
        for (const d10::DataWrite& write : from->writes)
            for (std::size_t i = 0; i < write.data.size(); ++i) {
                const std::uint32_t at = write.address + static_cast<std::uint32_t>(i);
                if (!from->image.present(at)) continue;
                if (!to->image.present(at)) fail("the present bytes changed");
                if (from->image.read(at) != to->image.read(at)) fail("a byte changed");
            }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string name = NAMES[data[0] % std::size(NAMES)];
    const d10::Bytes file(data + 1, data + size);
    std::string error;
    const std::optional<d10::Bank> bank = d10::read_bank(file, name, error);
    if (!bank) {
        if (error.empty()) fail("no bank and no reason");
        return 0;
    }
    // Of each kind of problem a few are kept and one line counts the rest:
    // what a file costs to report is bounded by the kinds, not the file.
    std::map<std::pair<std::string, bool>, std::size_t> kept, summaries;
    for (const d10::StreamProblem& problem : bank->problems) {
        if (problem.offset > file.size()) fail("a problem's offset past the end");
        const auto kind =
            std::make_pair(problem.kind.empty() ? problem.what : problem.kind, problem.damaged);
        ++(problem.more > 0 ? summaries : kept)[kind];
    }
    for (const auto& [kind, count] : kept)
        if (count > d10::ProblemLog::KEPT_PER_KIND) fail("more problems of a kind than are kept");
    for (const auto& [kind, count] : summaries)
        if (count > 1 || kept[kind] != d10::ProblemLog::KEPT_PER_KIND)
            fail("a kind counted in more than one line, or before its first few");
    std::size_t damaged = 0;
    for (const d10::StreamProblem& problem : bank->problems)
        if (problem.damaged) damaged += problem.more > 0 ? problem.more : 1;
    if (damaged != bank->damaged_count) fail("the damaged messages miscounted");
    for (const d10::FramedMessage& message : bank->messages)
        if (message.offset >= file.size() || file[message.offset] != d10::EXCLUSIVE)
            fail("a message's offset not at an F0");

    for (banks::OutputKind output : {banks::OutputKind::syx, banks::OutputKind::smf}) {
        banks::Request request;
        request.output = output;
        request.force = true;
        const banks::Conversion conversion = banks::convert(*bank, request);
        if (!conversion.ok) continue;
        const std::optional<d10::Bank> again = d10::read_bank(
            conversion.file, output == banks::OutputKind::syx ? "x.syx" : "x.mid", error);
        if (!again) fail("a converted file cannot be read");
        check_same_data(*bank, *again);
    }
    return 0;
}
