#pragma once
// Runs a program in the current working directory and captures its standard error.
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

struct ProgramResult {
    int status = -1;     ///< exit status; -1 when the program did not exit normally
    std::string stderrText;
};

/// Runs `program` with the words `args` (no shell), waits for it and returns what it reported.
inline ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    ProgramResult result;
    char block[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], block, sizeof block)) > 0) result.stderrText.append(block, got);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

}  // namespace testing_support
