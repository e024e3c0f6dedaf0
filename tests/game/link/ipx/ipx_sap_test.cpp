// The IPX datagram module on its own guest thread: a hosting handle advertises and answers
// queries, a searching handle reports the servers that answer, and hostile or odd replies change
// nothing. Another machine is a plain UDP socket of this process on the LAN port range; the
// advertising thread's time runs on the driven clock, which moves while every guest thread waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/link/ipx/ipx_fixture.h"

namespace ipx_test {
namespace {

const uint8_t kOtherNode[kIpxNodeBytes] = {0x02, 0x31, 0x41, 0x59, 0x26, 0x53};
const uint8_t kStrangerNode[kIpxNodeBytes] = {0x02, 0x27, 0x18, 0x28, 0x18, 0x28};
const char kKey[] = "KVRPV race 7";


// The body of the `srv` message a search sends a found server: the kind, the key and one NUL.
std::vector<uint8_t> srv_datagram(const std::string& key) {
  std::string s = std::string("\xEAsrv") + key;
  std::vector<uint8_t> out(s.begin(), s.end());
  out.push_back(0);
  return out;
}

// One 64-byte entry of a service response.
std::vector<uint8_t> sap_entry(uint32_t service, const std::string& name, const uint8_t* node, uint16_t port,
                               uint32_t hops) {
  std::vector<uint8_t> e(kSapEntryBytes, 0);
  e[0] = static_cast<uint8_t>(service >> 8);
  e[1] = static_cast<uint8_t>(service);
  for (size_t i = 0; i < name.size() && i < kSapKeyBytes; ++i) e[2 + i] = static_cast<uint8_t>(name[i]);
  for (uint32_t i = 0; i < kIpxNodeBytes; ++i) e[kSapEntryAddress + kIpxAddrNode + i] = node[i];
  e[kSapEntryAddress + kIpxAddrPort] = static_cast<uint8_t>(port >> 8);
  e[kSapEntryAddress + kIpxAddrPort + 1] = static_cast<uint8_t>(port);
  e[kSapEntryHops] = static_cast<uint8_t>(hops >> 8);
  e[kSapEntryHops + 1] = static_cast<uint8_t>(hops);
  return e;
}

std::vector<uint8_t> sap_response(const std::vector<std::vector<uint8_t>>& entries, uint32_t type = 2) {
  std::vector<uint8_t> r(2 + kSapEntryBytes * entries.size(), 0);
  r[0] = static_cast<uint8_t>(type >> 8);
  r[1] = static_cast<uint8_t>(type);
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t b = 0; b < kSapEntryBytes && b < entries[i].size(); ++b) r[2 + kSapEntryBytes * i + b] = entries[i][b];
  }
  return r;
}

class IpxSap : public IpxTest {
 protected:
  // The other machine on the range's second port, so that it hears broadcasts too.
  RawPeer other_{kLanPortFirst + 1};

  // Sends `payload` from the other machine (node `from`, socket `from_socket`) to this machine's
  // advertising socket.
  void to_sap(const std::vector<uint8_t>& payload, const uint8_t* from = kOtherNode, uint16_t from_socket = 0x1234,
              const uint8_t* to = kIpxBroadcastNode) {
    ASSERT_NE(lan_state.port.load(), 0);
    ASSERT_TRUE(other_.send(lan_state.port.load(), wire_datagram(to, kSapPort, from, from_socket, payload)));
  }
  static std::vector<Heard> broadcast(const std::vector<Heard>& heard) {
    std::vector<Heard> out;
    for (const Heard& h : heard) {
      if (ipx_node_is_broadcast(h.header.destination_node)) out.push_back(h);
    }
    return out;
  }
  // The announcement this machine's handle `h` sends for kKey.
  static std::vector<uint8_t> announcement(uint32_t h, uint32_t type, uint32_t hops) {
    return sap_response({sap_entry(kSapServiceType, kKey, lan_state.node, handle_port(h), hops)}, type);
  }
  void expect_thread_gone() {
    // The thread notices at its next pass: a datagram, or its wait for the next announcement ending.
    for (int i = 0; i < 700 && guest_r32(kSapThreadEnded) == 0; ++i) call_routine(kThreadSleepMs, {100});
    EXPECT_EQ(guest_r32(kSapSocket), 0xFFFFFFFFu);
    EXPECT_EQ(guest_r32(kSapThreadEnded), 1u);
    EXPECT_EQ(guest_r32(kSapAdvertising), 0u);
    EXPECT_EQ(guest_r32(kSapSearching), 0u);
  }
};

TEST_F(IpxSap, AdvertisingAnswersQueriesForTheGamesServiceToTheQuerierAlone) {
  ASSERT_EQ(other_.port, kLanPortFirst + 1);
  run_guest([&](GuestCpuState&) {
    start();
    const uint32_t h = open_handle();
    guest_string_write(kTKey, kKey);
    EXPECT_EQ(slot(kTransportAdvertise, h, kTKey), 1u);
    EXPECT_EQ(guest_r32(kSapAdvertising), 1u);
    EXPECT_NE(guest_r32(kSapSocket), 0xFFFFFFFFu);
    EXPECT_EQ(guest_r32(kSapPendingOp), 0u);
    EXPECT_EQ(guest_r32(kSapPendingRequest), 0u);
    EXPECT_EQ(slot(kTransportAdvertise, h, kTKey), 1u) << "already advertising";

    to_sap({0, 1, 0x12, 0x34});                       // another service: no answer
    to_sap({0, 1});                                   // too short to name a service
    to_sap({0, 3, 0x08, 0xBE});                       // nearest query for the game's service
    to_sap({0, 1, 0xFF, 0xFF});                       // general query for any service
    // In the order asked: an answer to either of the first two would come before these.
    std::vector<Heard> answers = listen(other_, 30.0, 2, true);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].payload, announcement(h, 4, 1));
    EXPECT_EQ(answers[1].payload, announcement(h, 2, 1));
    for (const Heard& a : answers) {
      EXPECT_TRUE(ipx_node_equal(a.header.destination_node, kOtherNode));
      EXPECT_EQ(a.destination_socket(), 0x1234);
      EXPECT_TRUE(ipx_node_equal(a.header.source_node, lan_state.node));
      EXPECT_EQ(a.source_socket(), kSapPort);
    }

    EXPECT_EQ(slot(kTransportStopAdvertising, h, kTKey), 1u);
    expect_thread_gone();
    EXPECT_EQ(slot(kTransportStopAdvertising, h, kTKey), 0u) << "nothing to stop";
    slot(kTransportClose, h);
  });
}

TEST_F(IpxSap, AnnouncementsAtOnceThenEverySixtySecondsAndMarkedUnreachableAtTheEnd) {
  SKIP_UNLESS_BROADCAST();
  run_guest([&](GuestCpuState&) {
    start();
    const uint32_t h = open_handle();
    guest_string_write(kTKey, kKey);
    const double started = host_clock_ms();
    EXPECT_EQ(slot(kTransportAdvertise, h, kTKey), 1u);
    std::vector<Heard> heard = broadcast(listen(other_, 125.0, 3));  // at 0, 60 and 120 s
    ASSERT_EQ(heard.size(), 3u);
    for (const Heard& a : heard) {
      EXPECT_EQ(a.payload, announcement(h, 2, 1));
      EXPECT_EQ(a.destination_socket(), kSapPort);
    }
    EXPECT_LT(heard[0].at_ms - started, 1000.0) << "the first as soon as advertising starts";
    for (int i = 1; i < 3; ++i) {
      const double gap = heard[i].at_ms - heard[i - 1].at_ms;
      EXPECT_GE(gap, 59000.0);
      EXPECT_LE(gap, 61000.0);
    }
    EXPECT_EQ(slot(kTransportStopAdvertising, h, kTKey), 1u);
    std::vector<Heard> last = broadcast(listen(other_, 30.0, 1));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].payload, announcement(h, 2, 16));
    expect_thread_gone();
    slot(kTransportClose, h);
  });
}

TEST_F(IpxSap, SearchReportsEachMatchingServerThatSpeaksForItself) {
  run_guest([&](GuestCpuState&) {
    start();
    const uint32_t h = open_handle();
    guest_string_write(kTKey, kKey);
    EXPECT_EQ(slot(kTransportSearch, h, kTKey, 0), 1u);
    EXPECT_EQ(guest_r32(kSapSearching), 1u);
    if (host_can_broadcast()) {
      std::vector<Heard> query = broadcast(listen(other_, 30.0, 1));
      ASSERT_EQ(query.size(), 1u);
      EXPECT_EQ(query[0].payload, (std::vector<uint8_t>{0, 1, 0x08, 0xBE}));
      EXPECT_EQ(query[0].destination_socket(), kSapPort);
    }
    EXPECT_EQ(slot(kTransportSearch, h, kTKey, 0), 1u) << "already searching";

    struct Reply {
      const char* what;
      std::vector<uint8_t> payload;
      const uint8_t* sender;
    };
    const std::vector<Reply> replies = {
        {"three entries, the second ours",
         sap_response({sap_entry(0x0999, kKey, kOtherNode, 0x5001, 1), sap_entry(kSapServiceType, kKey, kOtherNode, 0x5002, 1),
                       sap_entry(kSapServiceType, "another game", kOtherNode, 0x5003, 1)}),
         kOtherNode},
        {"unreachable", sap_response({sap_entry(kSapServiceType, kKey, kOtherNode, 0x5101, 16)}), kOtherNode},
        {"naming another machine's node",
         sap_response({sap_entry(kSapServiceType, kKey, kStrangerNode, 0x5102, 1)}), kOtherNode},
        {"a response one byte short of an entry",
         [] {
           auto r = sap_response({sap_entry(kSapServiceType, kKey, kOtherNode, 0x5103, 1)});
           r.pop_back();
           return r;
         }(),
         kOtherNode},
        {"a nearest response", sap_response({sap_entry(kSapServiceType, kKey, kOtherNode, 0x5104, 1)}, 4), kOtherNode},
        {"one byte", {0}, kOtherNode},
        {"a query while searching only", {0, 1, 0xFF, 0xFF}, kOtherNode},
        {"more than the receive buffer holds",
         [] {
           std::vector<std::vector<uint8_t>> e(9, sap_entry(kSapServiceType, kKey, kOtherNode, 0x5105, 1));
           return sap_response(e);
         }(),
         kOtherNode},
        {"seven entries of noise", sap_response(std::vector<std::vector<uint8_t>>(7, pattern(64, 0x3B))), kOtherNode},
        {"from a stranger about the other machine",
         sap_response({sap_entry(kSapServiceType, kKey, kOtherNode, 0x5106, 1)}), kStrangerNode},
        {"last, one good entry", sap_response({sap_entry(kSapServiceType, kKey, kOtherNode, 0x5200, 1)}), kOtherNode},
    };
    for (const Reply& r : replies) to_sap(r.payload, r.sender, kSapPort, lan_state.node);
    // Reports come in the order of the replies: one for a reply that should have none would come
    // before the last one's.
    std::vector<Heard> reports = listen(other_, 30.0, 2, true);
    std::vector<uint16_t> ports;
    for (const Heard& s : reports) {
      ports.push_back(s.destination_socket());
      EXPECT_TRUE(ipx_node_equal(s.header.destination_node, kOtherNode));
      EXPECT_EQ(s.source_socket(), handle_port(h)) << "sent through the searching transport";
      EXPECT_EQ(s.payload, srv_datagram(kKey));
    }
    EXPECT_EQ(ports, (std::vector<uint16_t>{0x5002, 0x5200}));

    EXPECT_EQ(slot(kTransportStopSearch, h, kIpxTransportType, 0), 1u);
    expect_thread_gone();
    EXPECT_EQ(slot(kTransportStopSearch, h, kIpxTransportType, 0), 1u) << "nothing to stop";
    slot(kTransportClose, h);
  });
}

TEST_F(IpxSap, NamesAreComparedOverTheirFirst48Characters) {
  run_guest([&](GuestCpuState&) {
    start();
    const uint32_t h = open_handle();
    // Built by appending: GCC 12's bounds warning misreads a temporary's concatenation here.
    std::string key(48, 'k');
    key.append("-mine");
    guest_string_write(kTKey, key.c_str());
    EXPECT_EQ(slot(kTransportSearch, h, kTKey, 0), 1u);
    to_sap(sap_response({sap_entry(kSapServiceType, std::string(47, 'k').append("x"), kOtherNode, 0x5301, 1),
                         sap_entry(kSapServiceType, std::string(48, 'k'), kOtherNode, 0x5302, 1)}),
           kOtherNode, kSapPort, lan_state.node);
    std::vector<Heard> reports = listen(other_, 30.0, 1, true);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].destination_socket(), 0x5302);
    EXPECT_EQ(reports[0].payload, srv_datagram(std::string(48, 'k')));  // the 48 characters the search holds
    slot(kTransportStopSearch, h, kIpxTransportType, 0);
    expect_thread_gone();
    slot(kTransportClose, h);
  });
}

TEST_F(IpxSap, AdvertisingAndSearchingShareOneThreadUntilBothStop) {
  run_guest([&](GuestCpuState&) {
    start();
    const uint32_t host = open_handle();
    const uint32_t seeker = open_handle();
    guest_string_write(kTKey, kKey);
    EXPECT_EQ(slot(kTransportAdvertise, host, kTKey), 1u);
    const uint32_t socket = guest_r32(kSapSocket);
    EXPECT_EQ(slot(kTransportSearch, seeker, kTKey, 0), 1u);
    EXPECT_EQ(guest_r32(kSapSocket), socket) << "the same thread and socket";
    EXPECT_EQ(slot(kTransportStopAdvertising, host), 1u);
    listen(other_, 0.2);
    EXPECT_EQ(guest_r32(kSapSocket), socket) << "still searching";
    EXPECT_EQ(guest_r32(kSapThreadEnded), 0u);
    EXPECT_EQ(slot(kTransportStopSearch, seeker, kIpxTransportType, 0), 1u);
    expect_thread_gone();
    // The next request starts a new thread.
    EXPECT_EQ(slot(kTransportSearch, seeker, kTKey, 0), 1u);
    EXPECT_NE(guest_r32(kSapSocket), 0xFFFFFFFFu);
    EXPECT_EQ(slot(kTransportStopSearch, seeker, kIpxTransportType, 0), 1u);
    expect_thread_gone();
    slot(kTransportClose, host);
    slot(kTransportClose, seeker);
  });
}

TEST_F(IpxSap, AnAdvertisingSocketThatCannotBeBoundFailsEveryLaterRequest) {
  run_guest([&](GuestCpuState&) {
    start();
    const uint32_t h = open_handle();
    const uint32_t squatter = raw_socket(kSapPort);
    guest_string_write(kTKey, kKey);
    EXPECT_EQ(slot(kTransportAdvertise, h, kTKey), 0u);
    EXPECT_EQ(guest_r32(kSapError), kWsaEaddrinuse);
    EXPECT_EQ(guest_r32(kDiagErrorWord), kWsaEaddrinuse);
    EXPECT_EQ(guest_r32(kSapSocket), 0xFFFFFFFFu);
    EXPECT_EQ(guest_r32(kSapThreadEnded), 1u);
    EXPECT_GE(debug_text_->calls.size(), 2u) << "the thread's line and the request's";
    EXPECT_EQ(debug_text_->calls.back().stack[0], kSapTextFailed);
    EXPECT_EQ(debug_text_->calls.back().stack[1], kWsaEaddrinuse);

    // The port is free again and the thread opens its socket, but the error word stays.
    wsock_call(ipx_call_closesocket, {squatter});
    EXPECT_EQ(slot(kTransportAdvertise, h, kTKey), 0u);
    EXPECT_NE(guest_r32(kSapSocket), 0xFFFFFFFFu);
    EXPECT_EQ(guest_r32(kSapAdvertising), 1u);
    EXPECT_EQ(slot(kTransportSearch, h, kTKey, 0), 0u);
    EXPECT_EQ(slot(kTransportStopSearch, h, kIpxTransportType, 0), 0u);
    EXPECT_EQ(slot(kTransportStopAdvertising, h), 0u);
    expect_thread_gone();
    slot(kTransportClose, h);
  });
}

}  // namespace
}  // namespace ipx_test
