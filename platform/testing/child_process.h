#pragma once
// For the multi-process tests: a program run in a child process (the real console server, or a
// test of this same test program, which skips itself unless the variable it is given is set),
// with variables set in its environment and, optionally, its output sent to a file.
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace plat {

class ChildProcess {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;
    // Runs argv[0] with the arguments, the variables added to the environment, stdout and stderr
    // into outputFile when one is given. Its standard input is a pipe that WriteInput feeds when
    // pipeInput is set, else /dev/null.
    ChildProcess(const std::vector<std::string>& argv, const Environment& environment,
                 const std::string& outputFile = std::string(), bool pipeInput = false);
    // One test of this program (--gtest_filter=test) with variable=value in its environment.
    static std::vector<std::string> ThisProgramTest(const std::string& test);
    // Kills and reaps a child that still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // True once the child has ended (never waits).
    bool Exited();
    // Sends the signal; false when the child is gone.
    bool Signal(int signal);
    // Kills the child when it still runs and waits for it.
    void Stop();
    // The child ended by itself with status 0.
    bool Succeeded() const;
    // The wait status (as waitpid gives it; 0 until the child ended).
    int Status() const { return status_; }
    // Writes to the child's standard input (false without a pipe or when it is closed); and
    // closes it, so that the child reads its end.
    bool WriteInput(const std::string& text);
    void CloseInput();

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    bool killed_ = false;
    int status_ = 0;
    int input_ = -1;
};

}  // namespace plat
