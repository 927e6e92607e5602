#include "platform/testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace plat {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& environment,
                           const std::string& outputFile) {
    if (argv.empty() || argv[0].empty()) return;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        if (!outputFile.empty()) {
            const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
        }
        execv(args[0], args.data());
        _exit(127);
    }
}

std::vector<std::string> ChildProcess::ThisProgramTest(const std::string& test) {
    std::error_code error;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", error).string();
    return {error ? std::string() : exe, "--gtest_filter=" + test};
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Exited() {
    if (pid_ <= 0) return true;
    if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
}

bool ChildProcess::Signal(int signal) { return !Exited() && kill(pid_, signal) == 0; }

void ChildProcess::Stop() {
    if (pid_ <= 0 || exited_ || Exited()) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    exited_ = killed_ = true;
}

bool ChildProcess::Succeeded() const {
    return pid_ > 0 && exited_ && !killed_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

}  // namespace plat
