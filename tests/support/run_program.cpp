#include "support/run_program.h"

#include "support/child_process.h"

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& keys,
                       const std::string& cwd, int timeout_s) {
    support::ChildProcess child(program, args, support::program_environment(env), cwd);
    // Keys go in whole and standard input ends behind them; the programs
    // read them one at a time.
    child.send_input(keys);
    child.close_input();
    child.wait(timeout_s);
    ProgramRun run;
    run.out = child.out();
    run.err = child.err();
    run.exit_code = child.exit_code();
    run.peak_memory_kb = child.peak_memory_kb();
    return run;
}
