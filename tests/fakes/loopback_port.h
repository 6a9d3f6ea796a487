#pragma once
// How every loopback server of the tests and of the demonstration takes its port: a port
// belongs to one server alone. cpp-httplib sets SO_REUSEPORT by default, with which a second
// server asking for a taken port binds it as well and the kernel splits the connections between
// the two (a second demo_servicos would answer half of the program's requests to the first).
// Here SO_REUSEADDR alone is set: a port whose last connections are still closing can be taken
// again at once, and Linux still refuses a second listener on it.
#include <stdexcept>
#include <string>

namespace fakes {

// The options above, for a socket about to be bound.
void LoopbackSocketOptions(int fd);

// A listening TCP socket (close-on-exec) on 127.0.0.1:port, 0 for any free port; the port it
// got in `boundPort`. Raises std::runtime_error naming the port when it cannot be had.
int ListenOnLoopback(int port, int backlog, int& boundPort);

// Binds a cpp-httplib server on 127.0.0.1:port (0: any free port) with the options above and
// returns the port it got; raises std::runtime_error, `what` and the port named, when it cannot
// be had.
template <class Server>
int BindOnLoopback(Server& server, int port, const std::string& what) {
    server.set_socket_options(LoopbackSocketOptions);
    const int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1)
                               : server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) throw std::runtime_error(what + ": cannot bind 127.0.0.1:" + std::to_string(port));
    return bound;
}

}  // namespace fakes
