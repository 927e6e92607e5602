#pragma once
// For tests that need a second process (a client joining a host over TCP): one test of the
// same test program, run again in a child process with one variable set in its environment
// (the test skips itself when the variable is missing).
#include <string>

#include <sys/types.h>

namespace plat {

class ChildTest {
public:
    // Starts the program again with --gtest_filter=<test> and variable=value in its environment.
    ChildTest(const std::string& test, const char* variable, const std::string& value);
    // Kills and reaps a child that still runs.
    ~ChildTest();
    ChildTest(const ChildTest&) = delete;
    ChildTest& operator=(const ChildTest&) = delete;

    bool Started() const { return pid_ > 0; }
    // True once the child has ended (never waits).
    bool Exited();
    // Kills the child when it still runs and waits for it.
    void Stop();
    // The child ended by itself with status 0.
    bool Succeeded() const;
    // The wait status (as waitpid gives it; 0 until the child ended).
    int Status() const { return status_; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    bool killed_ = false;
    int status_ = 0;
};

}  // namespace plat
