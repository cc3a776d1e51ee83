// `fenwix serve` as a team uses it: the built tool in its own process, fetched with our own
// web requests.
#include "fenwix/engine/WebRequest.h"
#include "engine/WebRequestTestLoop.h"
#include "support/Files.h"
#include "support/HttpTestServer.h"

#include "ServeProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Engine::WebRequest;
using ToolServeTest::ServeProcess;

// Starts the tool on a small site, reads the address from its first printed line, sends requests
// and checks the answers, then stops it by signal and checks its exit status. Ordinary requests go
// through WebRequest; malformed, unfinished or byte-exact ones go through a raw socket and are
// picked apart by the small parsers below. The first line must be read before any request, because
// with port 0 only that line tells the port. A log is read only after the tool has ended, when
// nothing more can be written to it.
std::string BaseUrlOf(const std::string& line) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) {
        return "http://127.0.0.1:" + m[1].str();
    }
    // Empty means no address was printed. Tests assert on it before connecting, and the refusal
    // test takes it as the sign that nothing is being served.
    return {};
}

// A raw connection to the tool, for what our own requests would never send. Reads give up after
// `seconds` (the socket's receive time-out), so a test cannot hang on a server that keeps quiet.
class RawClient {
public:
    RawClient(const std::string& baseUrl, int seconds = 20) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // The port is what follows the last colon, so the URL must end in digits as BaseUrlOf
        // returns it. An empty URL would make stoi throw.
        addr.sin_port = htons(static_cast<uint16_t>(std::stoi(baseUrl.substr(baseUrl.rfind(':') + 1))));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The same limit serves both directions; on Linux the send time-out bounds connect as
        // well.
        timeval tv{seconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // A failed connection is only recorded, so the caller must ask Connected().
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { ::close(fd_); }
    // The object owns the descriptor; a copy would close it twice.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }
    // MSG_NOSIGNAL turns writing to a connection the server has closed into a false result instead
    // of a SIGPIPE that would end the whole test program. A partial send counts as failure too.
    bool Send(const std::string& bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }

    // Everything until the server closes; `closed` says whether it did (rather than time out).
    std::string ReadToEnd(bool* closed = nullptr) {
        std::string all;
        char chunk[64 * 1024];
        for (;;) {
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                all.append(chunk, static_cast<size_t>(n));
                continue;
            }
            // Zero is an orderly close. A reset counts as closed as well, because a server that
            // closes with unread input pending often causes one. A receive time-out leaves
            // `closed` false.
            if (closed) *closed = n == 0 || errno == ECONNRESET;
            return all;
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Status code of a raw response, or 0.
int StatusOf(const std::string& response) {
    // The prefix is nine characters long and atoi stops at the next space, so "HTTP/1.1 206
    // Partial Content" gives 206. An empty or cut-off answer gives 0.
    return response.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(response.c_str() + 9) : 0;
}

std::string BodyOf(const std::string& response) {
    // The first blank line ends the header. The rest is returned as received, with no chunked
    // decoding.
    auto end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

std::string HeaderOf(const std::string& response, const std::string& name) {
    std::smatch m;
    // The body is cut off first, so text in a served file cannot pass for a header.
    std::string head = response.substr(0, response.find("\r\n\r\n"));
    // The leading line break ties the name to the start of a line: asking for "Range" does not
    // find "Content-Range". The name goes into the pattern unescaped, so it must hold no regex
    // characters.
    if (std::regex_search(head, m, std::regex("\r\n" + name + ": ([^\r]*)", std::regex::icase))) {
        return m[1].str();
    }
    return {};
}

// Gives each test a fresh folder with the served site in it and a secret file beside the site,
// within reach of a server that follows ".." or links carelessly. The site holds a tiny file, a
// package of about 3 MB and three links, two leading out and one staying inside.
class ServeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = scratch_.path();
        root_ = base_ / "site";
        fs::create_directories(root_ / "Update" / "Packages");
        Write(root_ / "Update" / "Packages.manifest.hash", "d41d8cd98f00b204e9800998ecf8427e");
        // The odd 17 bytes keep the size, 3145745, from being a multiple of a usual buffer size,
        // so the last block is a short one.
        package_.resize(3 * 1024 * 1024 + 17);
        for (size_t i = 0; i < package_.size(); ++i) {
            // The shifted term changes the pattern every 512 bytes, so data from the wrong offset
            // shows up: byte 10 is 30, while byte 522 is 31.
            package_[i] = static_cast<char>((i * 131) ^ (i >> 9));
        }
        Write(root_ / "Update" / "Packages" / "0a1b", package_);
        Write(base_ / "secret.txt", "outside the served folder");
        fs::create_symlink(base_ / "secret.txt", root_ / "link-out");
        // This link leads to the parent of the served folder, so the secret is reached through a
        // folder on the path rather than through the last name.
        fs::create_symlink(base_, root_ / "dir-out");
        fs::create_symlink(root_ / "Update" / "Packages.manifest.hash", root_ / "link-in");
    }
    static void Write(const fs::path& p, const std::string& content) { TestSupport::WriteFile(p, content); }

    // Sends the request and runs the loop until it is done, then hands it back for inspection. It
    // uses EXPECT because ASSERT needs a function returning void.
    static Engine::WebRequestHandle Fetch(Engine::WebRequestHandle request) {
        request->SetTimeout(30);
        request->Send();
        EXPECT_TRUE(FenwixTest::RunUntilDone(request));
        return request;
    }

    TestSupport::ScratchDir scratch_;
    fs::path base_;
    fs::path root_;
    // What the served package must contain, kept in memory so whole and partial bodies can be
    // compared with it.
    std::string package_;
};

TEST_F(ServeCommand, ServesFilesBelowTheFolderAndNothingElse) {
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    ServeProcess tool({"serve", root_.string(), "--port", "0"});
    std::string line = tool.FirstLine();
    std::string base = BaseUrlOf(line);
    ASSERT_FALSE(base.empty()) << "printed: " << line;
    // The tool prints the resolved path, which differs from root_ when the scratch folder is
    // itself reached through a link.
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
            // Whatever the refusal's body says, it must not carry the secret's text.
            EXPECT_EQ(r->Data().find("outside the served folder"), std::string::npos) << c.path;
        }
    }

    // HEAD announces the length GET would have and sends no body.
    auto head = Fetch(WebRequest::Head(base + "/Update/Packages/0a1b"));
    EXPECT_EQ(head->ResponseCode(), 200);
    EXPECT_EQ(head->GetResponseHeader("Content-Length"), std::to_string(package_.size()));
    EXPECT_TRUE(head->Data().empty());

    auto post = Fetch(WebRequest::Post(base + "/Update/Packages.manifest.hash", "x", "text/plain"));
    EXPECT_EQ(post->ResponseCode(), 405);

    // SIGTERM must lead to a normal exit with 0. Stop returns -1 if the signal itself ended the
    // process.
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
    // The log lies beside the served folder, not in it, and receives the tool's standard error.
    std::string log = (base_ / "serve.log").string();
    ServeProcess tool({"serve", root_.string(), "--port", "0"}, log);
    std::string base = BaseUrlOf(tool.FirstLine());
    ASSERT_FALSE(base.empty());
    // An escape sequence in the path would otherwise reach the operator's terminal.
    auto r = Fetch(WebRequest::Get(base + "/%1b%5b2J%07bell"));
    EXPECT_EQ(r->ResponseCode(), 404);
    // Stop waits for the process to end, so the line for this request is in the file before it is
    // read.
    EXPECT_EQ(tool.Stop(SIGTERM), 0);
    const std::string text = TestSupport::ReadFile(log);
    // The path decodes to ESC, "[2J", BEL and "bell". Each of the two control bytes becomes one
    // question mark and the printable bracket stays.
    EXPECT_NE(text.find("GET /?[2J?bell 404"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
}

TEST_F(ServeCommand, RequestLogShowsNoC1ControlCharacters) {
    std::string log = (base_ / "serve.log").string();
    ServeProcess tool({"serve", root_.string(), "--port", "0"}, log);
    std::string base = BaseUrlOf(tool.FirstLine());
    ASSERT_FALSE(base.empty());
    // CSI (0x9B) starts an escape sequence on many terminals, whether it comes as UTF-8 (C2 9B)
    // or as a lone byte; letters beyond ASCII stay as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"/%c2%9b2Jutf8", "GET /?2Jutf8 404"},
        {"/%9b2Jraw", "GET /?2Jraw 404"},
        {"/%c2%85next", "GET /?next 404"},
        {"/caf%c3%a9", "GET /caf\xc3\xa9" " 404"},
        {"/%c2%a0nbsp", "GET /\xc2\xa0" "nbsp 404"},
        {"/%e2%80%a6dots", "GET /\xe2\x80\xa6" "dots 404"},
    };
    for (const auto& [path, logged] : cases) {
        auto r = Fetch(WebRequest::Get(base + path));
        EXPECT_EQ(r->ResponseCode(), 404) << path;
    }
    EXPECT_EQ(tool.Stop(SIGTERM), 0);
    const std::string text = TestSupport::ReadFile(log);
    for (const auto& [path, logged] : cases) {
        // The newline pins the end of the entry. A C1 character written as two UTF-8 bytes gives
        // one question mark, just as the lone byte does.
        EXPECT_NE(text.find(logged + "\n"), std::string::npos) << path << "\n" << text;
    }
    // The letters that are kept contain neither 9B nor 85 among their bytes, so a plain byte
    // search is enough here.
    EXPECT_EQ(text.find('\x9b'), std::string::npos);
    EXPECT_EQ(text.find('\x85'), std::string::npos);
}

TEST_F(ServeCommand, RangesAreCheckedAgainstTheFile) {
    ServeProcess tool({"serve", root_.string(), "--port", "0"});
    std::string base = BaseUrlOf(tool.FirstLine());
    ASSERT_FALSE(base.empty());
    const std::string size = std::to_string(package_.size());
    struct Case {
        std::string range;
        int status;
        std::string body;         // checked for 200 and 206
        std::string contentRange; // checked when not empty
    };
    // With 3145745 bytes, a range from 3145742 to 99999999 is cut to the last byte and answered as
    // "bytes 3145742-3145744/3145745". A start at 3145745 is already past the last byte and gets
    // 416.
    const Case cases[] = {
        {"bytes=10-19", 206, package_.substr(10, 10), "bytes 10-19/" + size},
        {"bytes=-5", 206, package_.substr(package_.size() - 5), ""},
        {"bytes=100-", 206, package_.substr(100), ""},
        {"bytes=" + std::to_string(package_.size() - 3) + "-99999999", 206, package_.substr(package_.size() - 3),
         "bytes " + std::to_string(package_.size() - 3) + "-" + std::to_string(package_.size() - 1) + "/" + size},
        {"bytes=" + size + "-", 416, "", "bytes */" + size},                      // starts at the end
        {"bytes=99999999-99999999", 416, "", "bytes */" + size},
        {"bytes=20-10", 416, "", ""},                     // malformed: httplib refuses it before us
        // A list of ranges gets the whole file once, however often it repeats the file.
        {"bytes=0-9,20-29", 200, package_, ""},
        {"bytes=0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-", 200, package_, ""},
        {"bytes=0-1," + size + "-", 200, package_, ""},
    };
    for (const auto& c : cases) {
        // Each case has its own connection and asks for it to be closed, so ReadToEnd ends with
        // the answer instead of waiting for its time-out.
        RawClient client(base);
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send("GET /Update/Packages/0a1b HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + c.range +
                                "\r\nConnection: close\r\n\r\n"));
        bool closed = false;
        std::string response = client.ReadToEnd(&closed);
        EXPECT_TRUE(closed) << c.range;
        EXPECT_EQ(StatusOf(response), c.status) << c.range << "\n" << response.substr(0, 300);
        std::string body = BodyOf(response);
        // Holds for 416 as well: the announced length must match the bytes that arrived.
        EXPECT_EQ(HeaderOf(response, "Content-Length"), std::to_string(body.size())) << c.range;
        if (c.status != 416) {
            // EXPECT_EQ would print both bodies, up to 3 MB each, on a mismatch.
            EXPECT_TRUE(body == c.body) << c.range << ": " << body.size() << " bytes";
        }
        if (!c.contentRange.empty()) {
            EXPECT_EQ(HeaderOf(response, "Content-Range"), c.contentRange) << c.range;
        }
    }

    EXPECT_EQ(tool.Stop(SIGTERM), 0);
}

// A download continued with If-Range gets the rest only on the file's current validator; on
// any other (an older file's, a weak one, an empty one) the whole file, so two versions are
// never spliced.
TEST_F(ServeCommand, IfRangeServesTheRestOnlyOnTheCurrentValidator) {
    ServeProcess tool({"serve", root_.string(), "--port", "0"});
    std::string base = BaseUrlOf(tool.FirstLine());
    ASSERT_FALSE(base.empty());
    // Sends one GET with extra header lines, each of which must bring its own line end, and
    // returns the raw answer.
    auto get = [&](const std::string& headers) {
        RawClient client(base);
        EXPECT_TRUE(client.Connected());
        EXPECT_TRUE(client.Send("GET /Update/Packages/0a1b HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                                "Connection: close\r\n\r\n"));
        return client.ReadToEnd();
    };
    // A plain request first, to learn the validators the running server gives this file.
    const std::string whole = get("");
    const std::string etag = HeaderOf(whole, "ETag");
    const std::string lastModified = HeaderOf(whole, "Last-Modified");
    // A strong tag starts with a quote, where a weak one starts with W/. More than two characters
    // rules out an empty pair of quotes.
    ASSERT_EQ(etag.size() > 2 && etag.front() == '"' && etag.back() == '"', true) << etag;
    ASSERT_FALSE(lastModified.empty());
    struct Case {
        std::string ifRange;
        int status;
    };
    const Case cases[] = {
        {etag, 206},
        {lastModified, 206},
        {"\"an-older-file\"", 200},
        {"W/" + etag, 200},
        {"Thu, 01 Jan 2026 00:00:00 GMT", 200},
    };
    for (const auto& c : cases) {
        const std::string response = get("Range: bytes=100-\r\nIf-Range: " + c.ifRange + "\r\n");
        EXPECT_EQ(StatusOf(response), c.status) << c.ifRange;
        // A match yields the 3145645 bytes from offset 100 on; otherwise all 3145745 must come.
        EXPECT_TRUE(BodyOf(response) == (c.status == 206 ? package_.substr(100) : package_)) << c.ifRange;
    }
    EXPECT_EQ(tool.Stop(SIGTERM), 0);
}

TEST_F(ServeCommand, ARefusedRequestsBodyIsNotRead) {
    ServeProcess tool({"serve", root_.string(), "--port", "0"});
    std::string base = BaseUrlOf(tool.FirstLine());
    ASSERT_FALSE(base.empty());
    // A body announced at 1 GB of which a part is sent: the answer comes at once and the
    // connection closes, rather than the server reading on (or taking the body for a request).
    const std::string requests[] = {
        "POST /Update/Packages.manifest.hash HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000000\r\n\r\n",
        "PUT /x HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\n",
        "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000000\r\nExpect: 100-continue\r\n\r\n",
    };
    for (const auto& request : requests) {
        RawClient client(base);
        ASSERT_TRUE(client.Send(request));
        // A client that sends Expect waits for permission before its body, so nothing more is sent
        // and the refusal must come without a "100 Continue".
        if (request.find("Expect") == std::string::npos) {
            // 64 KiB is exactly the chunk announced as hexadecimal 10000, but the closing chunk
            // never follows. The result is ignored because the server may already have hung up.
            client.Send(std::string(64 * 1024, 'a'));
        }
        bool closed = false;
        std::string response = client.ReadToEnd(&closed);
        EXPECT_EQ(StatusOf(response), 405) << request << response;
        EXPECT_EQ(response.find("100 Continue"), std::string::npos) << request;
        EXPECT_EQ(HeaderOf(response, "Allow"), "GET, HEAD");
        EXPECT_TRUE(closed) << request;
    }
    EXPECT_EQ(tool.Stop(SIGTERM), 0);
}

TEST_F(ServeCommand, ClientsThatTrickleTheirHeaderDoNotStopItAnsweringOthers) {
    // One second for the header keeps the wait short for the clients that never finish theirs.
    ServeProcess tool({"serve", root_.string(), "--port", "0", "--header-timeout", "1"});
    std::string base = BaseUrlOf(tool.FirstLine());
    ASSERT_FALSE(base.empty());
    // More slow clients than the server has threads, each sending a byte of its header now and
    // then, never a whole one; bounded in count and in time.
    constexpr int kSlow = 80;
    // Held by pointer because a RawClient can be neither copied nor moved.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<RawClient>(base));
        ASSERT_TRUE(slow.back()->Connected());
        // The last header line is left open, so every further byte only lengthens its value and
        // the request is never complete.
        slow.back()->Send("GET /Update/Packages.manifest.hash HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        // At most 100 rounds of 200 ms, at least 20 seconds in all, so the thread ends even if
        // stop is never set.
        for (int round = 0; round < 100 && !stop; ++round) {
            for (auto& client : slow) {
                // A byte every 200 ms or so stays well inside the one-second limit. A time-out
                // counted anew at each read would not cut these clients off; one for the whole
                // header does.
                client->Send("a");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    auto request = WebRequest::Get(base + "/Update/Packages.manifest.hash");
    // Shorter than the 20 seconds of trickling, so an answer in time cannot be owed to the slow
    // clients having given up.
    request->SetTimeout(15);
    request->Send();
    // From the start of the thread to its join only EXPECT is used: an ASSERT would leave the
    // function with the thread still joinable, which terminates the program.
    EXPECT_TRUE(FenwixTest::RunUntilDone(request));
    EXPECT_EQ(request->ResponseCode(), 200) << request->Error();
    EXPECT_EQ(request->Data(), "d41d8cd98f00b204e9800998ecf8427e");
    stop = true;
    // The thread must be done before the main thread reads from the same sockets.
    trickle.join();
    // Every slow client was cut off (none got a file).
    for (auto& client : slow) {
        bool closed = false;
        std::string response = client->ReadToEnd(&closed);
        EXPECT_TRUE(closed);
        // Either an error answer or a bare close will do; StatusOf gives 0 for the latter.
        EXPECT_NE(StatusOf(response), 200);
    }
    EXPECT_EQ(tool.Stop(SIGTERM), 0);
}

TEST_F(ServeCommand, RefusesWhatItCannotServe) {
    struct Case {
        std::vector<std::string> args;
    };
    int busy = 0;
    FenwixTest::HttpTestServer occupant;
    // Holds a real port for the whole test, so the third case meets one already in use.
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
        // Returns an empty line once the tool exits without printing, so no delay is needed to
        // learn that it refused.
        std::string line = tool.FirstLine();
        if (!BaseUrlOf(line).empty()) {
            ADD_FAILURE() << "served anyway: " << line;
            // A tool that is serving would not end by itself, and waiting with Stop(0) would hang
            // the test.
            tool.Stop(SIGKILL);
            continue;
        }
        // Stop(0) sends no signal and only collects the status the tool chose. Port 70000 is
        // refused because ports end at 65535.
        EXPECT_NE(tool.Stop(0), 0) << c.args[1] << " " << c.args.back();
    }
}

} // namespace
