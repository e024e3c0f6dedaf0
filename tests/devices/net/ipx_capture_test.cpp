// What the IPX sockets put on the wire, seen by a packet capture (tcpdump) rather than by our own
// receive side: the pcap file is parsed here down to the UDP payload, and the datagram bytes are
// compared with the header layout assembled by hand in this file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/devices/net/net_fixture.h"
#include "tests/kit/temp_tree.h"

namespace {
constexpr uint16_t kParentSocket = 0x5000;
constexpr uint16_t kChildSocket = 0x6A0C;
constexpr uint32_t kLoopbackAddress = 0x7F000001;
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;

// pcap link types the capture may come with.
constexpr uint32_t kLinkNull = 0;
constexpr uint32_t kLinkEthernet = 1;
constexpr uint32_t kLinkRaw = 101;
constexpr uint32_t kLinkLoop = 108;
constexpr uint32_t kLinkLinuxSll = 113;
constexpr uint32_t kLinkLinuxSll2 = 276;
constexpr uint32_t kSllOutgoing = 4;

std::vector<uint8_t> text_bytes(const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t)); }

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// One UDP datagram of the capture.
struct CapturedUdp {
  uint32_t source_ip = 0;
  uint32_t destination_ip = 0;
  uint16_t source_port = 0;
  uint16_t destination_port = 0;
  uint32_t udp_length = 0;  // the UDP header's length field
  bool outgoing = true;     // false for the receive-side copies a cooked capture also shows
  std::vector<uint8_t> payload;
};

struct CaptureFile {
  bool complete = false;  // global header present and no record cut short
  std::string error;
  uint32_t link_type = 0;
  std::vector<CapturedUdp> packets;
};

// The link layer of one record: where the IPv4 packet starts, or false when the record carries none.
bool capture_link_layer(uint32_t link, const uint8_t* f, uint32_t n, uint32_t* ip_offset, bool* outgoing) {
  *outgoing = true;
  switch (link) {
    case kLinkEthernet:
      if (n < 14 || be16(f + 12) != 0x0800) return false;
      *ip_offset = 14;
      return true;
    case kLinkLinuxSll:
      if (n < 16 || be16(f + 14) != 0x0800) return false;
      *outgoing = be16(f) == kSllOutgoing;
      *ip_offset = 16;
      return true;
    case kLinkLinuxSll2:
      if (n < 20 || be16(f) != 0x0800) return false;
      *outgoing = f[10] == kSllOutgoing;
      *ip_offset = 20;
      return true;
    case kLinkNull:
    case kLinkLoop: {
      if (n < 4) return false;
      uint32_t family = link == kLinkLoop ? be32(f) : (be32(f) == 2 ? 2 : le32(f));
      if (family != 2) return false;
      *ip_offset = 4;
      return true;
    }
    case kLinkRaw:
      *ip_offset = 0;
      return true;
    default:
      return false;
  }
}

// The IPv4 and UDP layers of one frame; false for anything that is not a whole, unfragmented UDP
// datagram (with `error` set when the headers contradict each other).
bool capture_udp(const uint8_t* ip, uint32_t n, CapturedUdp* out, std::string* error) {
  if (n < 20 || (ip[0] >> 4) != 4) return false;
  uint32_t ihl = (ip[0] & 0x0Fu) * 4;
  uint32_t total = be16(ip + 2);
  if (ihl < 20 || total < ihl || total > n) {
    *error = "IPv4 lengths do not fit the frame";
    return false;
  }
  if (ip[9] != 17) return false;
  if ((be16(ip + 6) & 0x3FFF) != 0) {
    *error = "a fragmented IPv4 packet";
    return false;
  }
  const uint8_t* udp = ip + ihl;
  uint32_t udp_room = total - ihl;
  if (udp_room < 8) {
    *error = "a UDP header cut short";
    return false;
  }
  out->source_ip = be32(ip + 12);
  out->destination_ip = be32(ip + 16);
  out->source_port = be16(udp);
  out->destination_port = be16(udp + 2);
  out->udp_length = be16(udp + 4);
  if (out->udp_length < 8 || out->udp_length != udp_room) {
    *error = "UDP length " + std::to_string(out->udp_length) + " in an IPv4 packet with " + std::to_string(udp_room) +
             " bytes after its header";
    return false;
  }
  out->payload.assign(udp + 8, udp + out->udp_length);
  return true;
}

// Reads a classic pcap file (either byte order, micro- or nanosecond stamps).
CaptureFile capture_parse(const std::string& bytes) {
  CaptureFile c;
  const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t size = bytes.size();
  if (size < 24) return c;
  uint32_t magic = le32(d);
  bool little;
  if (magic == 0xA1B2C3D4 || magic == 0xA1B23C4D) {
    little = true;
  } else if (be32(d) == 0xA1B2C3D4 || be32(d) == 0xA1B23C4D) {
    little = false;
  } else {
    c.error = "not a pcap file";
    return c;
  }
  auto word = [&](size_t at) { return little ? le32(d + at) : be32(d + at); };
  uint32_t major = little ? static_cast<uint32_t>(d[4] | d[5] << 8) : be16(d + 4);
  if (major != 2) {
    c.error = "pcap major version " + std::to_string(major);
    return c;
  }
  c.link_type = word(20) & 0x0FFFFFFF;  // the upper bits may carry FCS flags
  size_t at = 24;
  while (at + 16 <= size) {
    uint32_t captured = word(at + 8);
    uint32_t original = word(at + 12);
    if (at + 16 + captured > size) break;  // still being written
    const uint8_t* frame = d + at + 16;
    at += 16 + captured;
    if (captured != original) {
      c.error = "a record cut by the snap length";
      return c;
    }
    uint32_t ip_offset = 0;
    bool outgoing = true;
    if (!capture_link_layer(c.link_type, frame, captured, &ip_offset, &outgoing)) continue;
    CapturedUdp u;
    u.outgoing = outgoing;
    std::string error;
    if (capture_udp(frame + ip_offset, captured - ip_offset, &u, &error)) {
      c.packets.push_back(std::move(u));
    } else if (!error.empty()) {
      c.error = error;
      return c;
    }
  }
  c.complete = at == size;
  return c;
}

// The datagram bytes as they must appear on the wire, put together field by field.
std::vector<uint8_t> wire_expected(const uint8_t* to_node, uint16_t to_socket, const uint8_t* from_node,
                                   uint16_t from_socket, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> w = {'K', 'V', 'R', 'X', 0x01, 0x00, 0x00, 0x00};
  w.insert(w.end(), to_node, to_node + 6);
  w.push_back(static_cast<uint8_t>(to_socket >> 8));
  w.push_back(static_cast<uint8_t>(to_socket & 0xFF));
  w.insert(w.end(), from_node, from_node + 6);
  w.push_back(static_cast<uint8_t>(from_socket >> 8));
  w.push_back(static_cast<uint8_t>(from_socket & 0xFF));
  w.insert(w.end(), payload.begin(), payload.end());
  return w;
}

std::vector<uint8_t> node_vector(const uint8_t* n) { return std::vector<uint8_t>(n, n + 6); }

// Field by field first, so a fault names the field; then the whole datagram byte for byte.
void expect_datagram(const CapturedUdp& p, const uint8_t* to_node, uint16_t to_socket, const uint8_t* from_node,
                     uint16_t from_socket, const std::vector<uint8_t>& payload) {
  const std::vector<uint8_t>& w = p.payload;
  EXPECT_EQ(p.udp_length, 8 + 24 + payload.size());
  ASSERT_EQ(w.size(), 24 + payload.size());
  EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "KVRX");
  EXPECT_EQ(le32(w.data() + 4), 1u);
  EXPECT_EQ(std::vector<uint8_t>(w.begin() + 8, w.begin() + 14), node_vector(to_node));
  EXPECT_EQ(be16(w.data() + 14), to_socket);
  EXPECT_EQ(std::vector<uint8_t>(w.begin() + 16, w.begin() + 22), node_vector(from_node));
  EXPECT_EQ(be16(w.data() + 22), from_socket);
  EXPECT_EQ(std::vector<uint8_t>(w.begin() + 24, w.end()), payload);
  EXPECT_EQ(w, wire_expected(to_node, to_socket, from_node, from_socket, payload));
}

std::string find_tcpdump() {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
      size_t end = all.find(':', start);
      if (end == std::string::npos) end = all.size();
      if (end > start) dirs.push_back(all.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const char* d : {"/usr/sbin", "/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) dirs.push_back(d);
  for (const std::string& d : dirs) {
    std::string p = d + "/tcpdump";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// Kills and reaps a child process unless it was reaped already.
struct ChildProcess {
  pid_t pid = -1;
  int status = 0;

  ~ChildProcess() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  bool exited() {
    if (pid <= 0) return true;
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    pid = -1;
    return true;
  }
  // Waits a bounded time for the child to end by itself; kills it after that.
  bool wait_exit(double seconds) {
    if (wait_real([this] { return exited(); }, seconds)) return true;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
    return false;
  }
};

class IpxCapture : public NetTest {
 protected:
  // Starts tcpdump on `interface` for the LAN range and a probe port, and sends probes until the
  // capture shows one. Returns why the test cannot capture, or "" once it is capturing.
  std::string capture_start(const char* interface) {
    std::string tool = find_tcpdump();
    if (tool.empty()) return "tcpdump is not installed";
    if (geteuid() != 0) return "capturing packets needs root";
    if (probe_rx_.port == 0 || !probe_tx_.udp) return "no UDP socket for the capture probes";
    file_ = tree_.text("capture.pcap");
    log_ = tree_.text("tcpdump.log");
    std::string filter = "udp and (portrange " + std::to_string(kLanPortFirst) + "-" + std::to_string(kLanPortLast) +
                         " or dst port " + std::to_string(probe_rx_.port) + ")";
    std::vector<std::string> args = {tool, "-i", interface, "-U", "--immediate-mode", "-Z", "root", "-w", file_, filter};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
#ifdef __linux__
      prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
      int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      if (in >= 0) dup2(in, 0);
      execv(argv[0], argv.data());
      _exit(127);
    }
    tcpdump_.pid = pid;
    for (int round = 0; round < 400; ++round) {
      std::string probe = "capture probe " + std::to_string(round);
      probe_tx_.send(probe_rx_.port, text_bytes(probe.c_str()));
      platform_sleep_ms(25);
      if (capture_seen(text_bytes(probe.c_str()))) return "";
      if (tcpdump_.exited()) return "tcpdump could not start capturing: " + tree_.read("tcpdump.log");
    }
    ADD_FAILURE() << "tcpdump runs but captured none of 400 probes: " << tree_.read("tcpdump.log");
    return "the capture saw no probe";
  }

  // Whether a probe with `bytes` is in the file yet.
  bool capture_seen(const std::vector<uint8_t>& bytes) {
    CaptureFile c = capture_parse(tree_.read("capture.pcap"));
    for (const CapturedUdp& p : c.packets)
      if (p.destination_port == probe_rx_.port && p.payload == bytes) return true;
    return false;
  }

  // Waits (a few seconds at most) until the capture holds `count` outgoing datagrams from `port`.
  // The closing probe travels on the loopback interface, so with "any" it does not fence what
  // leaves on another interface: such tests wait for their own datagrams first.
  bool capture_wait_outgoing(uint16_t port, uint32_t count) {
    return wait_real(
        [&] {
          uint32_t n = 0;
          for (const CapturedUdp& p : capture_parse(tree_.read("capture.pcap")).packets)
            if (p.outgoing && p.source_port == port) ++n;
          return n >= count;
        },
        10.0);
  }

  // Sends a last probe and waits for it, so everything sent before is in the file; then stops
  // tcpdump and returns the whole capture.
  CaptureFile capture_finish() {
    std::vector<uint8_t> fence = text_bytes("capture fence");
    bool fenced = false;
    for (int round = 0; round < 400 && !fenced; ++round) {
      probe_tx_.send(probe_rx_.port, fence);
      fenced = wait_real([&] { return capture_seen(fence); }, 0.05);
    }
    EXPECT_TRUE(fenced) << "the closing probe never reached the capture";
    if (tcpdump_.pid > 0) kill(tcpdump_.pid, SIGINT);
    EXPECT_TRUE(tcpdump_.wait_exit(10.0)) << "tcpdump did not stop on SIGINT";
    EXPECT_TRUE(WIFEXITED(tcpdump_.status) && WEXITSTATUS(tcpdump_.status) == 0) << tree_.read("tcpdump.log");
    CaptureFile c = capture_parse(tree_.read("capture.pcap"));
    EXPECT_TRUE(c.complete) << "the capture file ends inside a record";
    EXPECT_EQ(c.error, "");
    return c;
  }

  uint16_t lan_port() { return lan_state.port.load(); }
  void set_nonblocking(uint32_t s) {
    guest_w32(kWord, 1);
    ASSERT_EQ(wsock_call(ipx_call_ioctlsocket, {s, kFionbio, kWord}), 0u);
  }
  // The next datagram for `s` within a few seconds; the sender's node goes to `from_node`.
  std::vector<uint8_t> receive_within(uint32_t s, uint8_t from_node[kIpxNodeBytes], uint16_t* from_socket) {
    uint32_t n = kIpxSocketError;
    if (!wait_real([&] { return (n = receive_from(s, 2048)) != kIpxSocketError; }, 10.0)) return {};
    guest_read(kAddr + 6, from_node, kIpxNodeBytes);
    *from_socket = sockaddr_number(kAddr);
    return guest_bytes(kBuffer, n);
  }

  // The second program, in a forked child: a transport of its own on the next port, a peer entry
  // for the first program, one request sent and the answer checked. Reports its node and port
  // through `out` before sending.
  int child_main(int out, const uint8_t parent_node[kIpxNodeBytes], const std::vector<uint8_t>& request,
                 const std::vector<uint8_t>& reply) {
    lan_reset();
    ipx_sockets_reset();
    if (lan_open() != 0) return 10;
    host_clock_advance(1.0);
    ipx_node_init();
    if (ipx_node_equal(lan_state.node, parent_node)) return 11;
    uint32_t s = open_socket();
    if (bind_to(s, kChildSocket) != 0) return 12;
    guest_w32(kWord, 1);
    if (wsock_call(ipx_call_ioctlsocket, {s, kFionbio, kWord}) != 0) return 12;
    IpxPeer& p = lan_state.peers.entries[0];
    std::memcpy(p.node, parent_node, kIpxNodeBytes);
    p.ipv4 = kLoopbackAddress;
    p.port = kLanPortFirst;
    lan_state.peers.count = 1;
    uint8_t report[kIpxNodeBytes + 2];
    std::memcpy(report, lan_state.node, kIpxNodeBytes);
    uint16_t port = lan_port();
    std::memcpy(report + kIpxNodeBytes, &port, 2);
    if (write(out, report, sizeof report) != static_cast<ssize_t>(sizeof report)) return 13;
    if (send_to(s, parent_node, kParentSocket, request) != request.size()) return 14;
    uint8_t from[kIpxNodeBytes];
    uint16_t from_socket = 0;
    std::vector<uint8_t> got = receive_within(s, from, &from_socket);
    if (got.empty()) return 15;
    if (got != reply) return 16;
    if (!ipx_node_equal(from, parent_node) || from_socket != kParentSocket) return 17;
    return 0;
  }

  TempTree tree_{"ipx-capture"};
  RawPeer probe_rx_;
  RawPeer probe_tx_;
  ChildProcess tcpdump_;
  std::string file_;
  std::string log_;
};

// Two programs on this machine, each with its own transport; one request and its answer go
// directly between their UDP ports on the loopback interface.
TEST_F(IpxCapture, UnicastBetweenTwoProgramsOnLoopback) {
  std::string why = capture_start("lo");
  if (!why.empty()) GTEST_SKIP() << why;

  ASSERT_EQ(lan_open(), 0);
  ASSERT_EQ(lan_port(), kLanPortFirst);
  ASSERT_EQ(wsock_call(ipx_wsa_startup, {0x0101, kData}), 0u);
  uint8_t parent_node[kIpxNodeBytes];
  std::memcpy(parent_node, lan_state.node, kIpxNodeBytes);
  ASSERT_EQ(parent_node[0], 2);
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, kParentSocket), 0u);
  set_nonblocking(s);

  const std::vector<uint8_t> request = text_bytes("request from the second program, 41 bytes");
  std::vector<uint8_t> reply = pattern(300, 0x9D);
  reply[0] = 0x00;  // zero and high bytes travel unchanged
  reply[1] = 0xFF;

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ChildProcess child;
  child.pid = fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    close(pipe_fds[0]);
    _exit(child_main(pipe_fds[1], parent_node, request, reply));
  }
  close(pipe_fds[1]);
  uint8_t report[kIpxNodeBytes + 2] = {};
  pollfd pfd{pipe_fds[0], POLLIN, 0};
  bool reported = poll(&pfd, 1, 10000) == 1 && read(pipe_fds[0], report, sizeof report) == sizeof report;
  close(pipe_fds[0]);
  if (!reported) {
    child.wait_exit(5.0);
    FAIL() << "the second program did not report its node; exit status " << child.status;
  }
  const uint8_t* child_node = report;
  uint16_t child_port = 0;
  std::memcpy(&child_port, report + kIpxNodeBytes, 2);
  EXPECT_EQ(child_port, kLanPortFirst + 1);

  uint8_t from[kIpxNodeBytes];
  uint16_t from_socket = 0;
  ASSERT_EQ(receive_within(s, from, &from_socket), request);
  EXPECT_EQ(node_vector(from), node_vector(child_node));
  EXPECT_EQ(from_socket, kChildSocket);
  const IpxPeer* peer = ipx_peer_find(child_node);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->port, child_port);
  ASSERT_EQ(send_to(s, child_node, kChildSocket, reply), reply.size());
  ASSERT_TRUE(child.wait_exit(15.0)) << "the second program did not finish";
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0) << "see the return codes of child_main";

  CaptureFile c = capture_finish();
  EXPECT_EQ(c.link_type, kLinkEthernet);
  std::vector<CapturedUdp> between;
  for (const CapturedUdp& p : c.packets) {
    bool ours = (p.source_port == kLanPortFirst || p.source_port == child_port) &&
                (p.destination_port == kLanPortFirst || p.destination_port == child_port);
    if (ours) between.push_back(p);
  }
  ASSERT_EQ(between.size(), 2u) << "one request and one answer, nothing else, between the two ports";

  const CapturedUdp& out = between[0];
  EXPECT_EQ(out.source_ip, kLoopbackAddress);
  EXPECT_EQ(out.destination_ip, kLoopbackAddress);
  EXPECT_EQ(out.source_port, child_port);
  EXPECT_EQ(out.destination_port, kLanPortFirst);
  {
    SCOPED_TRACE("request");
    expect_datagram(out, parent_node, kParentSocket, child_node, kChildSocket, request);
  }
  const CapturedUdp& back = between[1];
  EXPECT_EQ(back.source_ip, kLoopbackAddress);
  EXPECT_EQ(back.destination_ip, kLoopbackAddress);
  EXPECT_EQ(back.source_port, kLanPortFirst);
  EXPECT_EQ(back.destination_port, child_port);
  {
    SCOPED_TRACE("answer");
    expect_datagram(back, child_node, kChildSocket, parent_node, kParentSocket, reply);
  }
}

// A broadcast leaves by whatever interface routes 255.255.255.255, so it is captured on all of
// them; only the sending side's copies are counted.
TEST_F(IpxCapture, BroadcastGoesToEveryPortOfTheRange) {
  SKIP_UNLESS_BROADCAST();
  std::string why = capture_start("any");
  if (!why.empty()) GTEST_SKIP() << why;

  ASSERT_EQ(lan_open(), 0);
  ASSERT_EQ(lan_port(), kLanPortFirst);
  ASSERT_EQ(wsock_call(ipx_wsa_startup, {0x0101, kData}), 0u);
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x4A0B), 0u);
  std::vector<uint8_t> payload(kIpxPayloadMax);
  for (uint32_t i = 0; i < kIpxPayloadMax; ++i) payload[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
  ASSERT_EQ(send_to(s, kIpxBroadcastNode, 0x0C0D, payload), kIpxPayloadMax);
  EXPECT_TRUE(capture_wait_outgoing(kLanPortFirst, 4)) << "fewer than four broadcasts reached the capture";

  CaptureFile c = capture_finish();
  EXPECT_TRUE(c.link_type == kLinkLinuxSll || c.link_type == kLinkLinuxSll2) << "link type " << c.link_type;
  uint32_t seen[4] = {};
  uint32_t sent = 0;
  for (const CapturedUdp& p : c.packets) {
    if (!p.outgoing || p.source_port != kLanPortFirst) continue;
    ++sent;
    SCOPED_TRACE("to port " + std::to_string(p.destination_port));
    EXPECT_EQ(p.destination_ip, kLimitedBroadcast);
    ASSERT_GE(p.destination_port, kLanPortFirst);
    ASSERT_LE(p.destination_port, kLanPortLast);
    ++seen[p.destination_port - kLanPortFirst];
    expect_datagram(p, kIpxBroadcastNode, 0x0C0D, lan_state.node, 0x4A0B, payload);
  }
  EXPECT_EQ(sent, 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(seen[i], 1u) << "port " << kLanPortFirst + i;
}
}  // namespace

#else
TEST(IpxCapture, NeedsTcpdump) { GTEST_SKIP() << "packet capture with tcpdump is not available on Windows"; }
#endif
