// `fenwix serve` as a team uses it: the built tool in its own process, fetched with our own
// web requests.
#include "fenwix/engine/WebRequest.h"
#include "engine/WebRequestTestLoop.h"
#include "support/Files.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Engine::WebRequest;

// The tool running in a child process; killed if the test ends early.
class ServeProcess {
public:
    // Standard error goes to `errorLog` when one is given.
    explicit ServeProcess(std::vector<std::string> args, const std::string& errorLog = {}) {
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (!errorLog.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        args.insert(args.begin(), FENWIX_TOOL);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, FENWIX_TOOL, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + std::string(FENWIX_TOOL));
        }
        out_ = out[0];
    }
    ~ServeProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    // The first line the tool printed (empty when it exited without one).
    std::string FirstLine() {
        std::string line;
        char c;
        while (::read(out_, &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        return line;
    }

    // Sends `signal` (if any) and returns the exit status, or -1 when it did not exit normally.
    int Stop(int signal) {
        if (signal) {
            ::kill(pid_, signal);
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

std::string BaseUrlOf(const std::string& line) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) {
        return "http://127.0.0.1:" + m[1].str();
    }
    return {};
}

class ServeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = scratch_.path();
        root_ = base_ / "site";
        fs::create_directories(root_ / "Update" / "Packages");
        Write(root_ / "Update" / "Packages.manifest.hash", "d41d8cd98f00b204e9800998ecf8427e");
        package_.resize(3 * 1024 * 1024 + 17);
        for (size_t i = 0; i < package_.size(); ++i) {
            package_[i] = static_cast<char>((i * 131) ^ (i >> 9));
        }
        Write(root_ / "Update" / "Packages" / "0a1b", package_);
        Write(base_ / "secret.txt", "outside the served folder");
        fs::create_symlink(base_ / "secret.txt", root_ / "link-out");
        fs::create_symlink(base_, root_ / "dir-out");
        fs::create_symlink(root_ / "Update" / "Packages.manifest.hash", root_ / "link-in");
    }
    static void Write(const fs::path& p, const std::string& content) { TestSupport::WriteFile(p, content); }

    static Engine::WebRequestHandle Fetch(Engine::WebRequestHandle request) {
        request->SetTimeout(30);
        request->Send();
        EXPECT_TRUE(FenwixTest::RunUntilDone(request));
        return request;
    }

    TestSupport::ScratchDir scratch_;
    fs::path base_;
    fs::path root_;
    std::string package_;
};

TEST_F(ServeCommand, ServesFilesBelowTheFolderAndNothingElse) {
    ServeProcess tool({"serve", root_.string(), "--port", "0"});
    std::string line = tool.FirstLine();
    std::string base = BaseUrlOf(line);
    ASSERT_FALSE(base.empty()) << "printed: " << line;
    EXPECT_NE(line.find(fs::canonical(root_).string()), std::string::npos) << line;

    struct Case {
        std::string path;
        long status;
        std::string body; // checked when the status is 200
    };
    const Case cases[] = {
        {"/Update/Packages.manifest.hash", 200, "d41d8cd98f00b204e9800998ecf8427e"},
        {"/Update//./Packages.manifest.hash", 200, "d41d8cd98f00b204e9800998ecf8427e"},
        {"/Update/Packages/0a1b", 200, package_},
        {"/link-in", 200, "d41d8cd98f00b204e9800998ecf8427e"},  // a link that stays inside
        {"/Update/Packages/missing", 404, ""},
        {"/Update", 404, ""},                                    // folders are not listed
        {"/link-out", 403, ""},                                  // a link to a file outside
        {"/dir-out/secret.txt", 403, ""},                        // a link to a folder outside
        {"/%2e%2e/secret.txt", 403, ""},                         // ".." reaches the server encoded
        {"/Update/%2e%2e/%2e%2e/secret.txt", 403, ""},
        {"/Update/..%2f..%2fsecret.txt", 403, ""},
    };
    for (const auto& c : cases) {
        auto r = Fetch(WebRequest::Get(base + c.path));
        EXPECT_EQ(r->ResponseCode(), c.status) << c.path << " " << r->Error();
        if (c.status == 200) {
            EXPECT_EQ(r->Data(), c.body) << c.path;
            EXPECT_EQ(r->GetResponseHeader("Content-Length"), std::to_string(c.body.size())) << c.path;
        } else {
            EXPECT_EQ(r->Data().find("outside the served folder"), std::string::npos) << c.path;
        }
    }

    auto head = Fetch(WebRequest::Head(base + "/Update/Packages/0a1b"));
    EXPECT_EQ(head->ResponseCode(), 200);
    EXPECT_EQ(head->GetResponseHeader("Content-Length"), std::to_string(package_.size()));
    EXPECT_TRUE(head->Data().empty());

    auto post = Fetch(WebRequest::Post(base + "/Update/Packages.manifest.hash", "x", "text/plain"));
    EXPECT_EQ(post->ResponseCode(), 405);

    EXPECT_EQ(tool.Stop(SIGTERM), 0);
}

TEST_F(ServeCommand, FixedPortAndSigintEndIt) {
    int port = FenwixTest::HttpTestServer::UnusedPort();
    ServeProcess tool({"serve", root_.string(), "--port", std::to_string(port), "--host", "127.0.0.1"});
    std::string base = BaseUrlOf(tool.FirstLine());
    EXPECT_EQ(base, "http://127.0.0.1:" + std::to_string(port));
    auto r = Fetch(WebRequest::Get(base + "/Update/Packages.manifest.hash"));
    EXPECT_EQ(r->ResponseCode(), 200);
    EXPECT_EQ(tool.Stop(SIGINT), 0);
}

TEST_F(ServeCommand, RequestLogShowsNoControlCharacters) {
    std::string log = (base_ / "serve.log").string();
    ServeProcess tool({"serve", root_.string(), "--port", "0"}, log);
    std::string base = BaseUrlOf(tool.FirstLine());
    ASSERT_FALSE(base.empty());
    // An escape sequence in the path would otherwise reach the operator's terminal.
    auto r = Fetch(WebRequest::Get(base + "/%1b%5b2J%07bell"));
    EXPECT_EQ(r->ResponseCode(), 404);
    EXPECT_EQ(tool.Stop(SIGTERM), 0);
    const std::string text = TestSupport::ReadFile(log);
    EXPECT_NE(text.find("GET /?[2J?bell 404"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
}

TEST_F(ServeCommand, RefusesWhatItCannotServe) {
    struct Case {
        std::vector<std::string> args;
    };
    int busy = 0;
    FenwixTest::HttpTestServer occupant;
    occupant.Start();
    busy = occupant.Port();
    const Case cases[] = {
        {{"serve", (base_ / "no-such-folder").string(), "--port", "0"}},
        {{"serve", (root_ / "Update" / "Packages.manifest.hash").string(), "--port", "0"}},
        {{"serve", root_.string(), "--port", std::to_string(busy)}},
        {{"serve", root_.string(), "--port", "70000"}},
    };
    for (const auto& c : cases) {
        ServeProcess tool(c.args);
        std::string line = tool.FirstLine();
        if (!BaseUrlOf(line).empty()) {
            ADD_FAILURE() << "served anyway: " << line;
            tool.Stop(SIGKILL);
            continue;
        }
        EXPECT_NE(tool.Stop(0), 0) << c.args[1] << " " << c.args.back();
    }
}

} // namespace
