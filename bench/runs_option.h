// --runs N, the benchmarks' own option: taken out of argv (the standard
// options see the rest), at least 1.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace bench {

inline int take_runs_option(int& argc, char** argv, int default_runs) {
    int runs = default_runs;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    argc = kept;
    return runs;
}

}  // namespace bench
