/*
 * Runs one test of this same executable in a forked child with one variable set in its
 * environment; Exited or Stop must reap the child before Succeeded can be true, since it only
 * reads the status they stored.
 */
#include "platform/testing/child_test.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace plat {

ChildTest::ChildTest(const std::string& test, const char* variable, const std::string& value) {
    std::error_code error;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return;
    const std::string filter = "--gtest_filter=" + test;
    pid_ = fork();
    if (pid_ == 0) {
        setenv(variable, value.c_str(), 1);
        execl(exe.c_str(), exe.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

ChildTest::~ChildTest() { Stop(); }

bool ChildTest::Exited() {
    if (pid_ <= 0) return true;
    if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
}

void ChildTest::Stop() {
    // Exited is tried before the kill, so a child that ended by itself keeps its own status.
    if (pid_ <= 0 || exited_ || Exited()) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    exited_ = killed_ = true;
}

bool ChildTest::Succeeded() const {
    return pid_ > 0 && exited_ && !killed_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

}  // namespace plat
