// Signals that end a run while it writes its result files: the hidden temporary files go with
// the process, which ends as the signal ends it; an ignored signal stays ignored.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/work_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::WorkDir;

const fs::path kExample = fs::path(KESMOR_SOURCE_DIR) / "examples" / "entrained";

std::vector<std::string> hiddenFiles(const fs::path& dir) {
    std::vector<std::string> hidden;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') hidden.push_back(e.path().filename());
    return hidden;
}

// The number of lines of each result file there, each of which must end with its line end.
std::vector<long> wholeResults(const WorkDir& dir) {
    std::vector<long> lines;
    for (const char* f : {"Time.txt", "Data.txt", "LD.txt", "Temp.txt"}) {
        if (!dir.exists(f)) continue;
        const std::string text = dir.read(f);
        EXPECT_TRUE(!text.empty() && text.back() == '\n') << f << " is cut";
        lines.push_back(std::count(text.begin(), text.end(), '\n'));
    }
    return lines;
}

struct Outcome {
    bool caught = false;  ///< the signal was sent while a temporary file existed
    int status = -1;      ///< the wait status
};

// Runs the example (55,000 rows, about 20 MB of results) in `dir` and sends `signal` while one
// of its temporary files exists: a new hidden file stops the program (SIGSTOP), and when a
// temporary file is still there, the signal goes in before it continues. `ignored`: the program
// starts with the signal ignored, as nohup starts it for SIGHUP.
Outcome signalWhileWriting(const WorkDir& dir, int signal, bool ignored) {
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(watch, dir.path().c_str(), IN_CREATE);
    const pid_t pid = fork();
    if (pid == 0) {
        for (int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
        if (ignored) std::signal(signal, SIG_IGN);
        alarm(60);
        execl(KESMOR_BINARY, KESMOR_BINARY, "model", "240", static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome outcome;
    while (!outcome.caught) {
        pollfd events{watch, POLLIN, 0};
        if (poll(&events, 1, 50) > 0) {
            alignas(inotify_event) char buffer[4096];
            bool hiddenNew = false;
            for (ssize_t n = read(watch, buffer, sizeof buffer); n > 0;
                 n = read(watch, buffer, sizeof buffer)) {
                for (char* p = buffer; p < buffer + n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(p);
                    if (event->len > 0 && event->name[0] == '.') hiddenNew = true;
                    p += sizeof(inotify_event) + event->len;
                }
            }
            if (hiddenNew) {
                kill(pid, SIGSTOP);
                int stopped = 0;
                waitpid(pid, &stopped, WUNTRACED);
                if (!WIFSTOPPED(stopped)) {  // it ended before the stop came
                    outcome.status = stopped;
                    break;
                }
                if (!hiddenFiles(dir.path()).empty()) {
                    kill(pid, signal);
                    outcome.caught = true;
                }
                kill(pid, SIGCONT);
            }
        }
        int status = 0;
        if (!outcome.caught && waitpid(pid, &status, WNOHANG) == pid) {
            outcome.status = status;
            break;
        }
    }
    if (outcome.caught) waitpid(pid, &outcome.status, 0);
    close(watch);
    return outcome;
}

// The example with many rows, over the results of an earlier run.
void prepare(WorkDir& dir) {
    dir.copyFrom(kExample);
    const std::string settings = dir.read("Settings.txt");
    dir.write("Settings.txt", settings.substr(0, settings.find("refine=")) + "refine=40\n");
    dir.write("Time.txt", "0.000000\n");
    dir.write("Data.txt", "1.000000\t\n");
}

TEST(Signals, TerminatingSignalsRemoveTheTemporaryFilesAndEndTheRunAsThemselves) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        WorkDir dir;
        prepare(dir);
        const Outcome outcome = signalWhileWriting(dir, signal, false);
        ASSERT_TRUE(outcome.caught) << "the run ended before a temporary file was seen";
        ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.status;
        EXPECT_EQ(WTERMSIG(outcome.status), signal);
        EXPECT_EQ(hiddenFiles(dir.path()), std::vector<std::string>{});
        wholeResults(dir);
    }
}

TEST(Signals, ASignalIgnoredByTheParentStaysIgnored) {
    WorkDir dir;
    prepare(dir);
    const Outcome outcome = signalWhileWriting(dir, SIGHUP, true);
    ASSERT_TRUE(outcome.caught) << "the run ended before a temporary file was seen";
    ASSERT_TRUE(WIFEXITED(outcome.status)) << "ended by signal " << WTERMSIG(outcome.status);
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
    EXPECT_EQ(hiddenFiles(dir.path()), std::vector<std::string>{});
    const std::vector<long> lines = wholeResults(dir);
    EXPECT_GT(lines.front(), 50000);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.front()), 4) << "a mixed set";
}

}  // namespace
