#pragma once
// Runs a program in the current working directory and captures its standard output and error.
#include <functional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

struct ProgramResult {
    int status = -1;  ///< exit status; -1 when the program did not exit normally
    int signal = 0;   ///< the signal that ended it, if one did
    std::string stderrText;
    std::string stdoutText;
};

/// Runs `program` with the words `args` (no shell), waits for it and returns what it reported.
/// `inChild` runs in the new process before the program starts (limits, signal dispositions);
/// a program still running after `timeoutSeconds` is ended by SIGALRM.
inline ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::function<void()>& inChild = {},
                                unsigned timeoutSeconds = 120) {
    int errFds[2], outFds[2];
    if (pipe(errFds) != 0) return {};
    if (pipe(outFds) != 0) {
        close(errFds[0]);
        close(errFds[1]);
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(errFds[1], STDERR_FILENO);
        dup2(outFds[1], STDOUT_FILENO);
        for (int fd : {errFds[0], errFds[1], outFds[0], outFds[1]}) close(fd);
        if (inChild) inChild();
        alarm(timeoutSeconds);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(errFds[1]);
    close(outFds[1]);
    ProgramResult result;
    // Both pipes at once, so that a full one never blocks the program while the other is read.
    pollfd fds[2] = {{errFds[0], POLLIN, 0}, {outFds[0], POLLIN, 0}};
    std::string* texts[2] = {&result.stderrText, &result.stdoutText};
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char block[4096];
            const ssize_t got = read(fds[k].fd, block, sizeof block);
            if (got > 0) {
                texts[k]->append(block, static_cast<std::size_t>(got));
            } else {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace testing_support
