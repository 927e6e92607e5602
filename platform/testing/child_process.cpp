/*
 * Starts a program with fork and execv, feeds its standard input through an optional pipe and
 * reaps it with waitpid. When nothing could be started pid_ stays at -1 or below 1, and the child
 * then counts as ended but not as succeeded. Exited and Stop store the wait status, and Succeeded
 * only reads it, so one of them has to see the end first.
 */
#include "platform/testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace plat {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& environment,
                           const std::string& outputFile, bool pipeInput) {
    if (argv.empty() || argv[0].empty()) return;
    int pipeEnds[2] = {-1, -1};
    if (pipeInput && pipe(pipeEnds) != 0) return;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        if (pipeInput) {
            dup2(pipeEnds[0], 0);
            close(pipeEnds[0]);
            // The child drops its own copy of the write end; while it held one, it would never
            // read the end of its input after CloseInput.
            close(pipeEnds[1]);
        } else {
            const int none = ::open("/dev/null", O_RDONLY);
            if (none >= 0) dup2(none, 0);
        }
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        if (!outputFile.empty()) {
            const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
        }
        execv(args[0], args.data());
        // Reached only when execv fails; _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(127);
    }
    if (pipeInput) {
        close(pipeEnds[0]);
        if (pid_ > 0) input_ = pipeEnds[1];
        else close(pipeEnds[1]);
    }
}

bool ChildProcess::WriteInput(const std::string& text) {
    if (input_ < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void ChildProcess::CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

std::vector<std::string> ChildProcess::ThisProgramTest(const std::string& test) {
    std::error_code error;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", error).string();
    return {error ? std::string() : exe, "--gtest_filter=" + test};
}

ChildProcess::~ChildProcess() {
    CloseInput();
    Stop();
}

bool ChildProcess::Exited() {
    if (pid_ <= 0) return true;
    // A child can be reaped only once, so exited_ prevents a second waitpid; WNOHANG gives 0 while
    // it still runs.
    if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
}

bool ChildProcess::Signal(int signal) { return !Exited() && kill(pid_, signal) == 0; }

void ChildProcess::Stop() {
    // Exited reaps a child that already ended by itself, so killed_ stays false and Succeeded can
    // still be true.
    if (pid_ <= 0 || exited_ || Exited()) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    exited_ = killed_ = true;
}

bool ChildProcess::Succeeded() const {
    return pid_ > 0 && exited_ && !killed_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

}  // namespace plat
