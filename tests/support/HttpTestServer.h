// A real HTTP server for tests: cpp-httplib on 127.0.0.1, on a port the system picks, started
// and stopped by the test. It serves in-memory files, a folder and handlers, and can be told to
// misbehave per path (error status, stall, cut the connection mid-body, send wrong bytes) for the
// first N requests, so retries can be tested. It counts and records the requests it got, the
// body bytes it sent per path, and how many it was answering at once at most. One byte range
// ("Range: bytes=N-") is answered 206, or the whole file when an If-Range names a validator the
// path does not have (SetValidators) or ranges are turned off (SetRanges).
//
//   HttpTestServer server;
//   server.SetFile("/Packages.manifest.hash", "0123...");
//   server.SetFault("/Packages/abc", HttpTestServer::Fault::Status(503, 2));  // two failures
//   server.Start();
//   auto url = server.Url("/Packages.manifest.hash");
//
// Handlers run on the server's own threads; everything here is safe to call from the test.
#pragma once

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace FenwixTest {

class HttpTestServer {
public:
    // How a path misbehaves. `times` < 0: every request; otherwise only the first `times`
    // requests of that path, the later ones are served normally.
    struct Fault {
        enum class Kind { Status, Stall, StallMidBody, CloseMidBody, WrongBytes, Trickle };
        Kind kind = Kind::Status;
        int status = 500;
        std::chrono::milliseconds stall{0};
        // For the mid-body faults: bytes sent before stalling or closing; none means half.
        std::optional<size_t> bytesBefore;
        int times = -1;

        // Answers with `status` and a short text body instead of the content.
        static Fault Status(int status, int times = -1) {
            Fault f;
            f.kind = Kind::Status;
            f.status = status;
            f.times = times;
            return f;
        }
        // Waits before answering at all (or until the server stops).
        static Fault Stall(std::chrono::milliseconds stall, int times = -1) {
            Fault f;
            f.kind = Kind::Stall;
            f.stall = stall;
            f.times = times;
            return f;
        }
        // Sends the headers and part of the body, then waits.
        static Fault StallMidBody(std::chrono::milliseconds stall, int times = -1) {
            Fault f;
            f.kind = Kind::StallMidBody;
            f.stall = stall;
            f.times = times;
            return f;
        }
        // Announces the full Content-Length, sends part of the body and closes the connection.
        static Fault CloseMidBody(std::optional<size_t> bytesBefore = std::nullopt, int times = -1) {
            Fault f;
            f.kind = Kind::CloseMidBody;
            f.bytesBefore = bytesBefore;
            f.times = times;
            return f;
        }
        // Sends the body `bytes` at a time, waiting `every` before each piece after the first:
        // a slow link that never stops.
        static Fault Trickle(size_t bytes, std::chrono::milliseconds every, int times = -1) {
            Fault f;
            f.kind = Kind::Trickle;
            f.bytesBefore = bytes;
            f.stall = every;
            f.times = times;
            return f;
        }
        // Sends a body of the right length whose bytes are all different.
        static Fault WrongBytes(int times = -1) {
            Fault f;
            f.kind = Kind::WrongBytes;
            f.times = times;
            return f;
        }
    };

    struct Request {
        std::string method;
        std::string path;
        std::multimap<std::string, std::string> headers; // names as sent
        std::string body;

        std::string Header(const std::string& name) const {
            for (const auto& [n, v] : headers) {
                if (EqualNoCase(n, name)) {
                    return v;
                }
            }
            return {};
        }
    };

    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    HttpTestServer() = default;
    explicit HttpTestServer(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~HttpTestServer() { Stop(); }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Content served for GET and HEAD of `path` (e.g. "/a/b.txt").
    void SetFile(const std::string& path, std::string content, std::string contentType = "application/octet-stream") {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[path] = {std::make_shared<const std::string>(std::move(content)), std::move(contentType)};
    }
    void RemoveFile(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_.erase(path);
    }

    // Files below `folder` are served at their relative paths (after SetFile entries).
    void ServeFolder(std::filesystem::path folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        folder_ = std::move(folder);
    }

    // A handler for one method and exact path; it wins over files. Faults still apply.
    void Handle(const std::string& method, const std::string& path, Handler handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[{method, path}] = std::move(handler);
    }

    void SetFault(const std::string& path, Fault fault) {
        std::lock_guard<std::mutex> lock(mutex_);
        faults_[path] = fault;
    }
    void ClearFaults() {
        std::lock_guard<std::mutex> lock(mutex_);
        faults_.clear();
    }

    // The validators sent with `path` (empty: none), which an If-Range must name for a range
    // to be served.
    void SetValidators(const std::string& path, std::string etag, std::string lastModified = {}) {
        std::lock_guard<std::mutex> lock(mutex_);
        validators_[path] = {std::move(etag), std::move(lastModified)};
    }
    // Off: every Range is ignored and the whole body sent (200), as some servers do.
    void SetRanges(bool on) { ranges_ = on; }

    // Body bytes sent for `path` so far (all requests together).
    size_t BytesServed(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = bytesServed_.find(path);
        return it == bytesServed_.end() ? 0 : it->second;
    }

    // Lets clients reuse connections (before Start()); Stop() then waits up to a second.
    void SetKeepAlive(bool on) { keepAlive_ = on; }

    // Binds 127.0.0.1 on a free port (or `port`) and serves until Stop().
    void Start(int port = 0) {
        if (thread_.joinable()) {
            return;
        }
        server_ = std::make_unique<httplib::Server>();
        server_->new_task_queue = [] { return new httplib::ThreadPool(48); };
        // One request per connection unless asked: a connection idling in keep-alive holds a
        // server thread, and Stop() would wait for it to time out.
        server_->set_keep_alive_max_count(keepAlive_ ? 100 : 1);
        server_->set_keep_alive_timeout(1);
        server_->set_read_timeout(5, 0);
        server_->set_write_timeout(30, 0);
        auto route = [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); };
        server_->Get(".*", route);
        server_->Post(".*", route);
        server_->Put(".*", route);
        server_->Delete(".*", route);
        stopping_ = false;
        listenFd_ = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            inFlight_ = 0;
            maxInFlight_ = 0;
        }
        server_->set_socket_options([this](socket_t sock) {
            httplib::default_socket_options(sock);
            listenFd_ = sock;
        });
        if (port == 0) {
            port_ = server_->bind_to_any_port("127.0.0.1");
        } else {
            port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
        }
        if (port_ <= 0) {
            throw std::runtime_error("HttpTestServer: cannot bind 127.0.0.1");
        }
        // httplib listens with a backlog of 5; many clients connecting at once would see their
        // connections dropped and retried a second later.
        if (listenFd_ >= 0) {
            ::listen(listenFd_, 1024);
        }
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void Stop() {
        if (!thread_.joinable()) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        server_->stop();
        thread_.join();
        server_.reset();
    }

    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& path = "/") const { return BaseUrl() + path; }

    int RequestCount(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = counts_.find(path);
        return it == counts_.end() ? 0 : it->second;
    }
    int TotalRequests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(requests_.size());
    }
    std::vector<Request> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // The most requests that were being answered at the same time (from their arrival to the
    // last byte of the answer) since Start().
    int MaxConcurrentRequests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return maxInFlight_;
    }

    // A port on 127.0.0.1 that nothing listens on: bound without listening, then released.
    static int UnusedPort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            throw std::runtime_error("HttpTestServer: no free port");
        }
        ::close(fd);
        return ntohs(addr.sin_port);
    }

    static bool EqualNoCase(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
            if (lower(a[i]) != lower(b[i])) {
                return false;
            }
        }
        return true;
    }

private:
    struct File {
        std::shared_ptr<const std::string> content;
        std::string type;
    };

    // Counts one request as being answered for as long as it lives; the content provider keeps
    // it until the answer's last byte is sent.
    struct InFlight {
        explicit InFlight(HttpTestServer& s) : server(s) {
            std::lock_guard<std::mutex> lock(server.mutex_);
            server.maxInFlight_ = std::max(server.maxInFlight_, ++server.inFlight_);
        }
        ~InFlight() {
            std::lock_guard<std::mutex> lock(server.mutex_);
            --server.inFlight_;
        }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
        HttpTestServer& server;
    };

    void Serve(const httplib::Request& req, httplib::Response& res) {
        auto inFlight = std::make_shared<InFlight>(*this);
        std::optional<Fault> fault;
        Handler handler;
        std::optional<File> file;
        std::filesystem::path folder;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Request record{req.method, req.path, {}, req.body};
            for (const auto& [n, v] : req.headers) {
                record.headers.emplace(n, v);
            }
            requests_.push_back(std::move(record));
            int seen = ++counts_[req.path];
            auto f = faults_.find(req.path);
            if (f != faults_.end() && (f->second.times < 0 || seen <= f->second.times)) {
                fault = f->second;
            }
            auto h = handlers_.find({req.method == "HEAD" ? "GET" : req.method, req.path});
            if (h != handlers_.end()) {
                handler = h->second;
            }
            auto fi = files_.find(req.path);
            if (fi != files_.end()) {
                file = fi->second;
            }
            folder = folder_;
        }

        if (fault && fault->kind == Fault::Kind::Status) {
            res.status = fault->status;
            res.set_content("fault " + std::to_string(fault->status), "text/plain");
            return;
        }
        if (fault && fault->kind == Fault::Kind::Stall) {
            Sleep(fault->stall);
        }

        std::shared_ptr<const std::string> body;
        std::string type = "application/octet-stream";
        if (handler) {
            handler(req, res);
            if (!fault) {
                return;
            }
            body = std::make_shared<const std::string>(res.body);
            type = res.get_header_value("Content-Type");
            res.body.clear();
        } else if (file) {
            body = file->content;
            type = file->type;
        } else if (auto fromDisk = ReadBelow(folder, req.path)) {
            body = std::make_shared<const std::string>(std::move(*fromDisk));
        } else {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }

        if (fault && fault->kind == Fault::Kind::WrongBytes) {
            std::string wrong(*body);
            for (char& c : wrong) {
                c = static_cast<char>(c ^ 0x5A);
            }
            body = std::make_shared<const std::string>(std::move(wrong));
        }
        // httplib answers from the request's ranges: they are settled here, one range from a
        // start within the body, the whole body otherwise.
        const std::string path = req.path;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto v = validators_.find(path);
            if (v != validators_.end()) {
                if (!v->second.first.empty()) res.set_header("ETag", v->second.first);
                if (!v->second.second.empty()) res.set_header("Last-Modified", v->second.second);
            }
            auto& ranges = const_cast<httplib::Ranges&>(req.ranges);
            const std::string ifRange = req.get_header_value("If-Range");
            const bool validatorMatches =
                ifRange.empty() || (v != validators_.end() && (ifRange == v->second.first || ifRange == v->second.second));
            if (!ranges_ || !validatorMatches || ranges.size() != 1 || ranges.front().first < 0) {
                ranges.clear();
            } else if (static_cast<size_t>(ranges.front().first) >= body->size()) {
                ranges.clear();
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(body->size()));
                res.set_content("range not satisfiable", "text/plain");
                return;
            } else if (ranges.front().second < 0 || static_cast<size_t>(ranges.front().second) >= body->size()) {
                ranges.front().second = static_cast<ssize_t>(body->size() - 1);
            }
        }
        size_t cut = body->size();
        bool close = false;
        std::chrono::milliseconds stall{0};
        if (fault && (fault->kind == Fault::Kind::CloseMidBody || fault->kind == Fault::Kind::StallMidBody)) {
            cut = std::min(body->size(), fault->bytesBefore.value_or(body->size() / 2));
            close = fault->kind == Fault::Kind::CloseMidBody;
            stall = fault->stall;
        }
        auto stalled = std::make_shared<bool>(false);
        if (fault && fault->kind == Fault::Kind::Trickle) {
            const size_t piece = std::max<size_t>(1, fault->bytesBefore.value_or(1));
            const auto every = fault->stall;
            res.set_content_provider(body->size(), type.c_str(),
                [this, body, piece, every, inFlight, path](size_t offset, size_t length, httplib::DataSink& sink) {
                    if (offset > 0) {
                        Sleep(every);
                        if (IsStopping()) {
                            return false;
                        }
                    }
                    const size_t n = std::min({length, piece, body->size() - offset});
                    Count(path, n);
                    return sink.write(body->data() + offset, n);
                });
            return;
        }
        res.set_content_provider(body->size(), type.c_str(),
            [this, body, cut, close, stall, stalled, inFlight, path](size_t offset, size_t length, httplib::DataSink& sink) {
                if (offset >= cut && cut < body->size() && !*stalled) {
                    if (close) {
                        return false; // httplib drops the connection
                    }
                    *stalled = true;
                    Sleep(stall);
                    if (IsStopping()) {
                        return false;
                    }
                }
                size_t limit = offset < cut ? cut : body->size();
                size_t n = std::min({length, limit - offset, size_t(256 * 1024)});
                Count(path, n);
                return sink.write(body->data() + offset, n);
            });
    }

    static std::optional<std::string> ReadBelow(const std::filesystem::path& folder, const std::string& urlPath) {
        if (folder.empty() || urlPath.find("..") != std::string::npos) {
            return std::nullopt;
        }
        std::filesystem::path p = folder / std::filesystem::path(urlPath).relative_path();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(p, ec)) {
            return std::nullopt;
        }
        std::ifstream in(p, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    void Count(const std::string& path, size_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        bytesServed_[path] += n;
    }

    void Sleep(std::chrono::milliseconds time) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, time, [this] { return stopping_; });
    }
    bool IsStopping() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;
    bool keepAlive_ = false;
    int listenFd_ = -1;
    std::filesystem::path folder_;
    std::map<std::string, File> files_;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
    std::map<std::string, Fault> faults_;
    std::map<std::string, int> counts_;
    std::map<std::string, size_t> bytesServed_;
    std::map<std::string, std::pair<std::string, std::string>> validators_; // ETag, Last-Modified
    std::atomic<bool> ranges_{true};
    std::vector<Request> requests_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
};

} // namespace FenwixTest
