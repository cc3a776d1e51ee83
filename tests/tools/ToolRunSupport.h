// Runs the built fenwix tool through the shell and takes what it printed, for the tests of
// commands that end by themselves.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace ToolRunTest {

struct Result {
    int status = -1;     // the exit status, or -1 when it did not exit normally
    std::string output;  // stdout and stderr
};

// `args` are shell words after the tool's path; `cwd`, when given, is the working folder.
inline Result RunTool(const std::string& args, const std::string& cwd = {}) {
    std::string cmd = (cwd.empty() ? std::string() : "cd '" + cwd + "' && ") + "'" + FENWIX_TOOL + "' " + args + " 2>&1";
    Result r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

} // namespace ToolRunTest
