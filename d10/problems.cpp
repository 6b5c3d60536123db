#include "d10/problems.h"

#include <algorithm>

#include "d10/wording.h"

namespace d10 {

ProblemLog::Tally& ProblemLog::tally_of(std::string_view kind, bool damaged) {
    for (Tally& tally : tallies_)
        if (tally.kind == kind && tally.damaged == damaged) return tally;
    tallies_.push_back({std::string(kind), damaged});
    return tallies_.back();
}

void ProblemLog::add(const StreamProblem& problem) {
    const std::string_view kind = problem.kind.empty() ? problem.what : problem.kind;
    if (problem.more == 0) {
        add(problem.offset, kind, problem.what, problem.damaged);
        return;
    }
    Tally& tally = tally_of(kind, problem.damaged);
    tally.count += problem.more;
    tally.last = std::max(tally.last, problem.offset);
}

std::size_t ProblemLog::damaged_count() const {
    std::size_t count = 0;
    for (const Tally& tally : tallies_)
        if (tally.damaged) count += tally.count;
    return count;
}

std::vector<StreamProblem> ProblemLog::problems() const {
    std::vector<StreamProblem> out = kept_;
    for (const Tally& tally : tallies_)
        if (tally.count > KEPT_PER_KIND) {
            const std::size_t more = tally.count - KEPT_PER_KIND;
            out.push_back(
                {tally.last, summary_text(tally.kind, more), tally.kind, more, tally.damaged});
        }
    std::stable_sort(out.begin(), out.end(), [](const StreamProblem& a, const StreamProblem& b) {
        return a.offset < b.offset;
    });
    return out;
}

std::string summary_text(std::string_view kind, std::size_t more) {
    const std::string kind_text(kind);
    return sentence("%s: %zu more after those shown, the last at this offset", kind_text.c_str(),
                    more);
}

}  // namespace d10
