// Runs the built fenwix tool in its own process for the update tests: output to files, waited
// for or killed.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace UpdateToolTest {

class ToolProcess {
public:
    // Output goes to `outputBase` + ".out" and ".err".
    ToolProcess(std::vector<std::string> args, const std::filesystem::path& outputBase)
        : out_(outputBase.string() + ".out"), err_(outputBase.string() + ".err") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        args.insert(args.begin(), FENWIX_TOOL);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, FENWIX_TOOL, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + std::string(FENWIX_TOOL));
        }
    }
    ~ToolProcess() { Kill(); }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // The exit status, or -1 when it did not exit normally.
    int Wait() {
        if (pid_ <= 0) return status_;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }
    // True when the process had already ended by itself.
    bool Kill() {
        if (pid_ <= 0) return true;
        int status = 0;
        bool ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return ended;
    }

    std::string Out() const { return Read(out_); }
    std::string Err() const { return Read(err_); }

private:
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    pid_t pid_ = -1;
    int status_ = -1;
    std::string out_, err_;
};

// The port a serving command said it listens on ("listening on http://127.0.0.1:PORT" on its
// error stream), waited for up to 10 s; raises naming `what` when it never says so.
inline int ListeningPort(const ToolProcess& process, const std::string& what) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)");
    std::smatch m;
    std::string err;
    while (!std::regex_search(err = process.Err(), m, listening)) {
        if (std::chrono::steady_clock::now() > until) throw std::runtime_error(what + " did not start: " + err);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::stoi(m[1].str());
}

} // namespace UpdateToolTest
