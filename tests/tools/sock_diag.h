// The kernel's own view of this machine's TCP sockets over IPv4 (sock_diag netlink, as
// `ss -tmi` reads it): state, queues and the memory the kernel counts for each, for
// tests that check what a server leaves queued or how deep its backlog is.
#pragma once
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cv {

struct TcpSocketView {
  uint8_t state = 0;        // TCP_ESTABLISHED, TCP_LISTEN, ...
  uint16_t localPort = 0, remotePort = 0;
  uint32_t receiveQueue = 0;  // listening: connections waiting to be accepted
  uint32_t sendQueue = 0;     // listening: the backlog it was given (after the kernel's cut)
  // SK_MEMINFO_*: what the kernel counts against the socket, in bytes.
  uint32_t memory[SK_MEMINFO_VARS] = {};
  uint32_t SendMemory() const { return memory[SK_MEMINFO_WMEM_QUEUED]; }
};

// Every IPv4 TCP socket of the machine whose local port is `port`; empty when the
// kernel cannot be asked.
inline std::vector<TcpSocketView> TcpSocketsOnPort(uint16_t port) {
  std::vector<TcpSocketView> found;
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return found;
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.req.sdiag_family = AF_INET;
  ask.req.sdiag_protocol = IPPROTO_TCP;
  ask.req.idiag_states = ~0u;
  ask.req.idiag_ext = 1 << (INET_DIAG_SKMEMINFO - 1);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != sizeof ask) {
    ::close(fd);
    return found;
  }
  std::vector<char> buf(1 << 16);
  for (bool done = false; !done;) {
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      if (ntohs(msg->id.idiag_sport) != port) continue;
      TcpSocketView view;
      view.state = msg->idiag_state;
      view.localPort = ntohs(msg->id.idiag_sport);
      view.remotePort = ntohs(msg->id.idiag_dport);
      view.receiveQueue = msg->idiag_rqueue;
      view.sendQueue = msg->idiag_wqueue;
      int attrs = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *msg));
      for (auto* a = reinterpret_cast<const rtattr*>(msg + 1); RTA_OK(a, attrs); a = RTA_NEXT(a, attrs))
        if (a->rta_type == INET_DIAG_SKMEMINFO)
          std::memcpy(view.memory, RTA_DATA(a), std::min<size_t>(sizeof view.memory, RTA_PAYLOAD(a)));
      found.push_back(view);
    }
  }
  ::close(fd);
  return found;
}

}  // namespace cv
