// fenwix serve DIR: serves a folder over HTTP so a team can try an update against it locally.
// Read-only: GET and HEAD of regular files below DIR; nothing outside DIR is reachable, neither
// by ".." nor by a symbolic link that points out of it. A client gets a bounded time to send
// its header, no body is ever read, and one byte range per request is served (on the file's
// current ETag or Last-Modified, when the request names one in If-Range).
#include "Command.h"
#include "ServeLoop.h"

#include "fenwix/base/Path.h"
#include "fenwix/base/Text.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace FenwixTool {

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

struct ServeOptions {
    std::string dir;
    int port = 8080;
    std::string host = "127.0.0.1";
    int headerTimeout = 10;
};

constexpr int kThreads = 64;

// One connection's socket as httplib reads and writes it. A request's header must arrive whole
// before a deadline, not merely a byte every few seconds, so a client that trickles its header
// cannot hold a worker thread for long.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout)
        : fd_(fd), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    void ArmHeaderDeadline(Clock::duration within) { deadline_ = Clock::now() + within; }
    void DisarmHeaderDeadline() { deadline_.reset(); }
    bool HeaderDeadlineArmed() const { return deadline_.has_value(); }
    void CloseAfterResponse() { closeAfterResponse_ = true; }
    bool ClosingAfterResponse() const { return closeAfterResponse_; }

    bool is_readable() const override { return Wait(POLLIN, ReadWait()); }
    bool is_writable() const override { return Wait(POLLOUT, writeTimeout_); }

    ssize_t read(char* ptr, size_t size) override {
        if (!is_readable()) {
            return -1;
        }
        for (;;) {
            ssize_t n = ::recv(fd_, ptr, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        for (;;) {
            ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(::getsockname, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    std::chrono::milliseconds ReadWait() const {
        if (!deadline_) {
            return readTimeout_;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
        return std::clamp(left, std::chrono::milliseconds(0), readTimeout_);
    }

    bool Wait(short events, std::chrono::milliseconds timeout) const {
        pollfd p{fd_, events, 0};
        for (;;) {
            int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
            if (n < 0 && errno == EINTR) continue;
            return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }

    template <class Query>
    void Address(Query query, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = 0;
        if (query(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    int fd_;
    std::chrono::milliseconds readTimeout_;
    std::chrono::milliseconds writeTimeout_;
    std::optional<Clock::time_point> deadline_;
    bool closeAfterResponse_ = false;
};

// The stream of the request this worker thread is serving, for the handlers httplib calls.
thread_local ConnectionStream* currentStream = nullptr;

// httplib's server with our own connection loop: its own loop bounds each read of a header, but
// not the header as a whole.
class GuardedServer final : public httplib::Server {
public:
    explicit GuardedServer(std::chrono::seconds headerTimeout) : headerTimeout_(headerTimeout) {}

    // httplib listens with a backlog of 5: a burst of connections (parallel downloads) beyond
    // that has its handshakes dropped and retried a second later. Listening again widens it.
    void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

private:
    bool process_and_close_socket(socket_t sock) override {
        ConnectionStream stream(sock, std::chrono::seconds(read_timeout_sec_), std::chrono::seconds(write_timeout_sec_));
        currentStream = &stream;
        const auto keepAliveWait = std::chrono::milliseconds(keep_alive_timeout_sec_ * 1000);
        bool ok = true;
        for (size_t left = keep_alive_max_count_; left > 0 && is_running(); --left) {
            // The first request may take the whole header time to begin; an idle connection
            // waits for its next one no longer than the keep-alive time.
            const bool first = left == keep_alive_max_count_;
            if (first) {
                stream.ArmHeaderDeadline(headerTimeout_);
            }
            pollfd p{sock, POLLIN, 0};
            int wait = static_cast<int>(first ? std::chrono::milliseconds(headerTimeout_).count() : keepAliveWait.count());
            if (::poll(&p, 1, wait) <= 0) {
                break;
            }
            if (!first) {
                stream.ArmHeaderDeadline(headerTimeout_);
            }
            bool closed = false;
            ok = process_request(stream, left == 1 || !is_running(), closed, [](httplib::Request&) {});
            // A request answered before it reached the handlers (a header that came too late or
            // made no sense) ends the connection: what follows is no request either.
            if (!ok || closed || stream.ClosingAfterResponse() || stream.HeaderDeadlineArmed()) {
                break;
            }
        }
        currentStream = nullptr;
        if (stream.ClosingAfterResponse()) {
            Linger(sock);
        }
        ::close(sock);
        return ok;
    }

    // Closing a socket with unread data would reset the connection and could take the answer
    // with it: say we are done, then drop what the client still sends, for a short while.
    static void Linger(int sock) {
        ::shutdown(sock, SHUT_WR);
        const auto until = Clock::now() + std::chrono::milliseconds(500);
        char sink[16 * 1024];
        size_t dropped = 0;
        while (dropped < (1u << 20)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{sock, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
                break;
            }
            ssize_t n = ::recv(sock, sink, sizeof sink, 0);
            if (n <= 0) {
                break;
            }
            dropped += static_cast<size_t>(n);
        }
    }

    std::chrono::seconds headerTimeout_;
};

std::string ContentTypeFor(const fs::path& file) {
    const std::string ext = Base::ToLowerAscii(file.extension().string());
    if (ext == ".json") return "application/json";
    if (ext == ".txt" || ext == ".hash" || ext == ".lock") return "text/plain; charset=utf-8";
    if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
    if (ext == ".xml") return "application/xml";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
}

// The file `urlPath` names below `root`, or none when it is outside, missing or not a file.
// `forbidden` tells the two apart: the path tried to leave the folder.
std::optional<fs::path> Resolve(const fs::path& root, const std::string& urlPath, bool& forbidden) {
    forbidden = false;
    if (urlPath.empty() || urlPath.front() != '/' || urlPath.find('\0') != std::string::npos ||
        urlPath.find('\\') != std::string::npos) {
        forbidden = true;
        return std::nullopt;
    }
    fs::path target = root;
    size_t start = 1;
    while (start <= urlPath.size()) {
        size_t end = urlPath.find('/', start);
        if (end == std::string::npos) {
            end = urlPath.size();
        }
        std::string segment = urlPath.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            forbidden = true;
            return std::nullopt;
        }
        target /= segment;
    }
    std::error_code ec;
    fs::path real = fs::canonical(target, ec);
    if (ec) {
        return std::nullopt;
    }
    // Symbolic links are followed, but the file they reach must still be inside the folder.
    if (!Base::IsInsideFolder(real, root)) {
        forbidden = true;
        return std::nullopt;
    }
    if (!fs::is_regular_file(real, ec)) {
        return std::nullopt;
    }
    return real;
}

enum class RangeAnswer { Whole, Part, Unsatisfiable };

// Checks the range httplib parsed against the file's size and leaves it explicit and within the
// file (a range past the end was otherwise answered 206 with bytes never sent). One range only:
// a list of them, which could repeat the file many times over, gets the whole file (200), as the
// standard allows; httplib's multipart answer also misstates the total size for a streamed file.
RangeAnswer SettleRanges(httplib::Ranges& ranges, std::uint64_t size) {
    if (ranges.size() != 1) {
        return RangeAnswer::Whole;
    }
    auto [first, last] = ranges.front();
    if (first < 0) { // "-N": the last N bytes
        if (last <= 0 || size == 0) return RangeAnswer::Unsatisfiable;
        first = static_cast<ssize_t>(size - std::min<std::uint64_t>(size, static_cast<std::uint64_t>(last)));
        last = static_cast<ssize_t>(size - 1);
    } else {
        if (static_cast<std::uint64_t>(first) >= size) return RangeAnswer::Unsatisfiable;
        if (last >= 0 && last < first) return RangeAnswer::Whole; // malformed: ignored, as the standard says
        if (last < 0 || static_cast<std::uint64_t>(last) >= size) last = static_cast<ssize_t>(size - 1);
    }
    ranges.front() = {first, last};
    return RangeAnswer::Part;
}

// The file's validators: a strong ETag from its size and modification time (to the
// nanosecond, so a file replaced within a second is told apart), and the time as an HTTP date. A client continuing a download names one in If-Range.
std::pair<std::string, std::string> ValidatorsOf(const fs::path& file, std::uint64_t size) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return {};
    }
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx.%lx-%llx\"", static_cast<unsigned long long>(st.st_mtim.tv_sec),
                  static_cast<long>(st.st_mtim.tv_nsec), static_cast<unsigned long long>(size));
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t {};
    char date[64] = "";
    if (::gmtime_r(&st.st_mtim.tv_sec, &t) != nullptr) {
        std::snprintf(date, sizeof date, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday], t.tm_mday,
                      kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    }
    return {etag, date};
}

void ServeFile(const fs::path& root, const httplib::Request& req, httplib::Response& res) {
    bool forbidden = false;
    auto file = Resolve(root, req.path, forbidden);
    if (!file) {
        res.status = forbidden ? 403 : 404;
        res.set_content(forbidden ? "forbidden\n" : "not found\n", "text/plain; charset=utf-8");
        return;
    }
    std::error_code ec;
    auto size = fs::file_size(*file, ec);
    auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
    if (ec || !*in) {
        res.status = 404;
        res.set_content("not found\n", "text/plain; charset=utf-8");
        return;
    }
    // httplib answers from the request's ranges, so they are settled in place (the request is
    // ours until the answer is written).
    auto& ranges = const_cast<httplib::Ranges&>(req.ranges);
    const auto [etag, lastModified] = ValidatorsOf(*file, size);
    if (!etag.empty()) res.set_header("ETag", etag);
    if (!lastModified.empty()) res.set_header("Last-Modified", lastModified);
    // A range on a validator the file no longer has would splice two versions: the whole file.
    if (req.has_header("If-Range")) {
        const std::string ifRange = req.get_header_value("If-Range");
        if (ifRange.empty() || (ifRange != etag && ifRange != lastModified)) {
            ranges.clear();
        }
    }
    switch (SettleRanges(ranges, size)) {
    case RangeAnswer::Whole:
        ranges.clear();
        break;
    case RangeAnswer::Part:
        break;
    case RangeAnswer::Unsatisfiable:
        ranges.clear();
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_content("range not satisfiable\n", "text/plain; charset=utf-8");
        return;
    }
    // Streamed, so a 10 MB package is never held whole; Content-Length is the file's size.
    res.set_content_provider(static_cast<size_t>(size), ContentTypeFor(*file).c_str(),
        [in](size_t offset, size_t length, httplib::DataSink& sink) {
            static thread_local std::string buffer;
            buffer.resize(std::min<size_t>(length, 256 * 1024));
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            auto got = static_cast<size_t>(in->gcount());
            if (got == 0) {
                return false; // the file shrank while being served: cut the connection
            }
            return sink.write(buffer.data(), got);
        });
}

// A request path as it may be shown on a terminal: control characters (escape sequences a
// client could send to the operator's terminal) become '?': C0 and DEL, C1 written in UTF-8
// (U+0080 to U+009F), and bytes 0x80 to 0x9F that are not part of a UTF-8 sequence, which a
// terminal reading Latin-1 takes as C1.
std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto u = static_cast<unsigned char>(text[i]);
        if (u < 0x20 || u == 0x7F) {
            out.push_back('?');
            ++i;
            continue;
        }
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
            ++i;
            continue;
        }
        // Length of a well-formed UTF-8 sequence starting here, or 0.
        size_t length = u >= 0xC2 && u <= 0xDF ? 2 : u >= 0xE0 && u <= 0xEF ? 3 : u >= 0xF0 && u <= 0xF4 ? 4 : 0;
        char32_t c = length == 2 ? u & 0x1F : length == 3 ? u & 0x0F : u & 0x07;
        for (size_t k = 1; k < length; ++k) {
            auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
            if ((next & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) length = 0;
        if (length == 4 && (c < 0x10000 || c > 0x10FFFF)) length = 0;
        if (length == 0) {
            out.push_back(u <= 0x9F ? '?' : static_cast<char>(u));
            ++i;
        } else if (c <= 0x9F) {
            out.push_back('?');
            i += length;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

int RunServe(const ServeOptions& options) {
    std::error_code ec;
    fs::path root = fs::canonical(options.dir, ec);
    if (ec || !fs::is_directory(root)) {
        throw std::runtime_error("not a folder: " + options.dir);
    }

    // Only this thread takes SIGINT and SIGTERM (through sigwait); the server threads started
    // below inherit the mask.
    const sigset_t stopSignals = BlockStopSignals();

    GuardedServer server{std::chrono::seconds(options.headerTimeout)};
    // A slow client holds a thread for at most the header time; a few more than httplib's few
    // let a team's clients through while someone trickles.
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    // Idle keep-alive connections hold a thread each, and stopping waits for them: keep it short.
    server.set_keep_alive_timeout(1);
    // No body is ever read; the few bytes allowed keep httplib from buffering one anyway.
    server.set_payload_max_length(4096);
    ReuseAddressOnly(server);
    // Anything but GET and HEAD is refused as soon as its header is in: its body is never read,
    // and the connection closes after the answer, so the body is not taken for a next request.
    auto refused = [](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "GET" || req.method == "HEAD") {
            return false;
        }
        res.status = 405;
        res.set_header("Allow", "GET, HEAD");
        res.set_header("Connection", "close");
        res.set_content("method not allowed\n", "text/plain; charset=utf-8");
        if (currentStream) {
            currentStream->CloseAfterResponse();
        }
        return true;
    };
    server.set_expect_100_continue_handler([refused](const httplib::Request& req, httplib::Response& res) {
        return refused(req, res) ? res.status : 100;
    });
    server.set_pre_routing_handler([refused](const httplib::Request& req, httplib::Response& res) {
        if (currentStream) {
            currentStream->DisarmHeaderDeadline();
        }
        return refused(req, res) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(".*", [&root](const httplib::Request& req, httplib::Response& res) { ServeFile(root, req, res); });
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::fprintf(stderr, "%s %s %d\n", Printable(req.method).c_str(), Printable(req.path).c_str(), res.status);
    });

    const int port = BindOrThrow(server, options.host, options.port);
    server.WidenBacklog();

    const std::string host = UrlHost(options.host);
    std::printf("Serving %s at http://%s:%d/\n", root.string().c_str(), host.c_str(), port);
    std::fflush(stdout);

    const int signal = ListenUntilStopSignal(server, stopSignals);
    std::fprintf(stderr, "Stopped (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    return 0;
}

const RegisterCommand registration(60, [](CLI::App& app) -> std::function<int()> {
    auto options = std::make_shared<ServeOptions>();
    auto* cmd = app.add_subcommand("serve", "Serve a folder over HTTP (GET and HEAD) until SIGINT or SIGTERM");
    cmd->add_option("DIR", options->dir, "Folder to serve")->required();
    cmd->add_option("--port", options->port, "Port to listen on; 0 picks a free one")
        ->capture_default_str()->check(CLI::Range(0, 65535));
    cmd->add_option("--host", options->host, "Address to listen on")->capture_default_str();
    cmd->add_option("--header-timeout", options->headerTimeout,
                    "Seconds a client has to send a request's header; later, the connection is closed")
        ->capture_default_str()->check(CLI::Range(1, 3600));
    return [options] { return RunServe(*options); };
});

} // namespace

} // namespace FenwixTool
