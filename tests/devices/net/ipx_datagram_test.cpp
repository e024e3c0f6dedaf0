/*
 * Checks the byte layout that ipx_datagram_build writes and the reasons ipx_datagram_parse gives
 * for refusing input, plus the node comparison helpers. Most tests start from sample_header: one
 * compares the built bytes with a fixed array, another sends them through parse and expects the
 * same header and payload. For the refusals, good builds a valid datagram and the rows of
 * kBadCases damage it. The tests share only constants and open no sockets, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices/net/ipx_datagram.h"

namespace {
// The two nodes and the two socket numbers differ, so swapped or reversed fields would fail the
// byte comparison.
IpxHeader sample_header() {
  return IpxHeader{{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, {0x40, 0x01}, {0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5}, {0x86, 0x9B}};
}

TEST(IpxDatagram, BuildLaysOutTheHeaderByteForByte) {
  const uint8_t payload[3] = {0xDE, 0xAD, 0x01};
  uint8_t out[kIpxDatagramMax] = {};
  ASSERT_EQ(ipx_datagram_build(sample_header(), payload, 3, out, sizeof out), 27u);
  // Four magic bytes, version 1 with its low byte first, then the addresses: 24 header bytes, and
  // 3 of payload make 27.
  const uint8_t expected[27] = {'K',  'V',  'R',  'X',  1,    0,    0,    0,    0x02, 0x11, 0x22, 0x33, 0x44, 0x55,
                                0x40, 0x01, 0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x86, 0x9B, 0xDE, 0xAD, 0x01};
  EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);
}

TEST(IpxDatagram, ParseGivesBackWhatBuildWrote) {
  for (uint32_t length : {0u, 1u, 24u, 1023u, 1024u}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> payload(length);
    for (uint32_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(i * 13 + 5);
    std::vector<uint8_t> wire(kIpxDatagramMax);
    uint32_t size = ipx_datagram_build(sample_header(), payload.data(), length, wire.data(), kIpxDatagramMax);
    ASSERT_EQ(size, kIpxHeaderBytes + length);
    IpxHeader h{};
    // A value no case uses, so even the empty payload proves that parse wrote the length.
    uint32_t got_length = 99999;
    ASSERT_EQ(ipx_datagram_parse(wire.data(), size, &h, &got_length), kIpxDatagramValid);
    EXPECT_EQ(got_length, length);
    IpxHeader want = sample_header();
    EXPECT_EQ(std::memcmp(&h, &want, sizeof h), 0);
    EXPECT_EQ(std::vector<uint8_t>(wire.begin() + kIpxHeaderBytes, wire.begin() + size), payload);
  }
}

TEST(IpxDatagram, BuildRefusesPayloadsAndBuffersThatDoNotFit) {
  std::vector<uint8_t> payload(kIpxPayloadMax + 1, 0x55);
  std::vector<uint8_t> out(kIpxDatagramMax + 64, 0xEE);
  // The size given leaves ample room, so only the payload limit can cause this refusal.
  EXPECT_EQ(ipx_datagram_build(sample_header(), payload.data(), kIpxPayloadMax + 1, out.data(), 4096), 0u);
  // 24 + 10 bytes need 34, so 33 is one short; 34 succeeds below.
  EXPECT_EQ(ipx_datagram_build(sample_header(), payload.data(), 10, out.data(), 33), 0u);
  EXPECT_EQ(ipx_datagram_build(sample_header(), payload.data(), 0, out.data(), 23), 0u);
  EXPECT_EQ(ipx_datagram_build(sample_header(), payload.data(), 10, out.data(), 34), 34u);
  EXPECT_EQ(out[34], 0xEE);  // nothing written past the size given
}

struct BadCase {
  const char* what;
  std::vector<uint8_t> (*make)();
  IpxDatagramCheck expected;
};

// Builds into a buffer with 8 spare bytes, then cuts it to the returned size, so a row that
// removes or adds one byte lands exactly beside a limit.
std::vector<uint8_t> good(uint32_t payload) {
  std::vector<uint8_t> wire(kIpxHeaderBytes + payload + 8);
  std::vector<uint8_t> p(payload, 0x11);
  wire.resize(ipx_datagram_build(sample_header(), p.data(), payload, wire.data(), static_cast<uint32_t>(wire.size())));
  return wire;
}

// The version rows show that all four bytes count: a 1 in byte 7 reads as 0x01000000, and a 1
// added in byte 5 as 0x101.
const BadCase kBadCases[] = {
    {"empty", [] { return std::vector<uint8_t>{}; }, kIpxDatagramShort},
    {"23 bytes", [] { auto w = good(0); w.pop_back(); return w; }, kIpxDatagramShort},
    {"magic in lower case", [] { auto w = good(4); w[0] = 'k'; return w; }, kIpxDatagramBadMagic},
    {"last magic byte", [] { auto w = good(4); w[3] = 'Y'; return w; }, kIpxDatagramBadMagic},
    {"version 2", [] { auto w = good(4); w[4] = 2; return w; }, kIpxDatagramBadVersion},
    {"version 0", [] { auto w = good(4); w[4] = 0; return w; }, kIpxDatagramBadVersion},
    {"version big-endian 1", [] { auto w = good(4); w[4] = 0; w[7] = 1; return w; }, kIpxDatagramBadVersion},
    {"version 0x101", [] { auto w = good(4); w[5] = 1; return w; }, kIpxDatagramBadVersion},
    {"payload 1025", [] { auto w = good(1024); w.push_back(0); return w; }, kIpxDatagramOversized},
    {"payload 60000", [] { auto w = good(0); w.resize(60024); return w; }, kIpxDatagramOversized},
};

TEST(IpxDatagram, ParseRejectsMalformedBytesWithoutTouchingTheOutputs) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> w = c.make();
    IpxHeader h;
    // Known filler makes any write to the outputs of a refused datagram visible.
    std::memset(&h, 0xAB, sizeof h);
    uint32_t length = 777;
    EXPECT_EQ(ipx_datagram_parse(w.data(), static_cast<uint32_t>(w.size()), &h, &length), c.expected);
    EXPECT_EQ(length, 777u);
    EXPECT_EQ(h.source_node[0], 0xAB);
  }
}

TEST(IpxDatagram, NodeComparisons) {
  uint8_t a[kIpxNodeBytes] = {2, 1, 2, 3, 4, 5};
  // Differs in the last byte only, which catches a comparison that stops early.
  uint8_t b[kIpxNodeBytes] = {2, 1, 2, 3, 4, 6};
  EXPECT_TRUE(ipx_node_equal(a, a));
  EXPECT_FALSE(ipx_node_equal(a, b));
  EXPECT_TRUE(ipx_node_is_broadcast(kIpxBroadcastNode));
  uint8_t almost[kIpxNodeBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_FALSE(ipx_node_is_broadcast(almost));
}
}  // namespace
