/*
 * Asks the kernel, through a netlink sock_diag dump of IPv4 TCP listening sockets, for each
 * listener's queue figure and returns it for the socket whose source port matches; -1 when the
 * socket or the send fails or no listener matches.
 */
#include "tests/common/listen_backlog.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace portlex::test {

int ListenBacklog(int port) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return -1;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    // idiag_states is a bit mask indexed by TCP state number, so setting only the TCP_LISTEN bit
    // selects only listeners.
    query.request.idiag_states = 1U << TCP_LISTEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    int backlog = -1;
    if (::sendto(fd, &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) == ssize_t(sizeof query)) {
        // For a listening socket the kernel reports the backlog as its send queue.
        alignas(nlmsghdr) char buffer[32 * 1024];
        bool done = false;
        while (!done) {
            ssize_t length = ::recv(fd, buffer, sizeof buffer, 0);
            // A read error or end of data stops the loop with whatever backlog was found so far.
            if (length <= 0) break;
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, length);
                 h = NLMSG_NEXT(h, length)) {
                // NLMSG_DONE ends the dump; an error message also ends it instead of being read as
                // a socket record.
                if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                    done = true;
                    break;
                }
                const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                if (ntohs(message->id.idiag_sport) == port) backlog = int(message->idiag_wqueue);
            }
        }
    }
    ::close(fd);
    return backlog;
}

}  // namespace portlex::test
