// What every serving command of the tool does around its handlers: SIGINT and SIGTERM taken only
// by the main thread (blocked before the server's threads start, which inherit the mask), the
// socket options, the bind with a clear error, the listen until one of the signals comes, and
// the --secret-file read.
#pragma once

#include "fenwix/base/File.h"

#include <httplib.h>

#include <csignal>
#include <functional>
#include <pthread.h>
#include <sys/socket.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace FenwixTool {

// Call before any thread starts.
inline sigset_t BlockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

// httplib's default socket options also set SO_REUSEPORT, which would let a second server share
// a port in use; a busy port must be an error. Call before the bind.
inline void ReuseAddressOnly(httplib::Server& server) {
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

// The port bound (a free one for 0); raises std::runtime_error when it cannot listen.
inline int BindOrThrow(httplib::Server& server, const std::string& host, int port) {
    int bound = port;
    if (port == 0) {
        bound = server.bind_to_any_port(host);
    } else if (!server.bind_to_port(host, port)) {
        bound = -1;
    }
    if (bound <= 0) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    return bound;
}

// The host as a URL writes it (an IPv6 address in brackets).
inline std::string UrlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Serves until SIGINT or SIGTERM; `beforeStop` runs first (e.g. to end stalled answers). The
// signal that came.
inline int ListenUntilStopSignal(httplib::Server& server, const sigset_t& stopSignals,
                                 const std::function<void()>& beforeStop = {}) {
    std::thread listener([&server] { server.listen_after_bind(); });
    int signal = 0;
    sigwait(&stopSignals, &signal);
    if (beforeStop) beforeStop();
    server.stop();
    listener.join();
    return signal;
}

// The secret a --secret-file holds: its first line. Raises std::runtime_error when the file
// cannot be read or that line is empty.
inline std::string ReadSecretFile(const std::string& path) {
    std::string why;
    auto text = Base::ReadWholeText(path, &why);
    if (!text) throw std::runtime_error("cannot read the secret file: " + why);
    std::string secret = text->substr(0, text->find_first_of("\r\n"));
    if (secret.empty()) throw std::runtime_error("the secret file is empty");
    return secret;
}

} // namespace FenwixTool
