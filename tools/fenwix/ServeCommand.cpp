// fenwix serve DIR: serves a folder over HTTP so a team can try an update against it locally.
// Read-only: GET and HEAD of regular files below DIR; nothing outside DIR is reachable, neither
// by ".." nor by a symbolic link that points out of it.
#include "Command.h"

#include "fenwix/base/Path.h"
#include "fenwix/base/Text.h"

#include <httplib.h>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace FenwixTool {

namespace {

namespace fs = std::filesystem;

struct ServeOptions {
    std::string dir;
    int port = 8080;
    std::string host = "127.0.0.1";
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
// client could send to the operator's terminal) become '?'.
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            c = '?';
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
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Idle keep-alive connections hold a thread each, and stopping waits for them: keep it short.
    server.set_keep_alive_timeout(1);
    // httplib's default also sets SO_REUSEPORT, which would let a second server share a port in
    // use; a busy port must be an error.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.Get(".*", [&root](const httplib::Request& req, httplib::Response& res) { ServeFile(root, req, res); });
    auto refuse = [](const httplib::Request&, httplib::Response& res) {
        res.status = 405;
        res.set_header("Allow", "GET, HEAD");
        res.set_content("method not allowed\n", "text/plain; charset=utf-8");
    };
    server.Post(".*", refuse);
    server.Put(".*", refuse);
    server.Patch(".*", refuse);
    server.Delete(".*", refuse);
    server.Options(".*", refuse);
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::fprintf(stderr, "%s %s %d\n", Printable(req.method).c_str(), Printable(req.path).c_str(), res.status);
    });

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(options.host);
    } else if (!server.bind_to_port(options.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        throw std::runtime_error("cannot listen on " + options.host + ":" + std::to_string(options.port));
    }

    std::string host = options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    std::printf("Serving %s at http://%s:%d/\n", root.string().c_str(), host.c_str(), port);
    std::fflush(stdout);

    std::thread listener([&server] { server.listen_after_bind(); });
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    listener.join();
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
    return [options] { return RunServe(*options); };
});

} // namespace

} // namespace FenwixTool
