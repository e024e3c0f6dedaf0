/*
 * Packs an IPX header and payload into one datagram and takes received ones apart again. Both
 * directions share one fixed layout: magic, version, destination node and socket, source node and
 * socket, then the payload. Neither keeps any state, so a change to an offset has to be made in
 * both.
 */
#include "devices/net/ipx_datagram.h"

#include <cstring>

const uint8_t kIpxBroadcastNode[kIpxNodeBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

namespace {
constexpr uint8_t kMagic[4] = {'K', 'V', 'R', 'X'};
}  // namespace

bool ipx_node_equal(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kIpxNodeBytes) == 0; }

bool ipx_node_is_broadcast(const uint8_t* node) { return ipx_node_equal(node, kIpxBroadcastNode); }

uint32_t ipx_datagram_build(const IpxHeader& header, const uint8_t* payload, uint32_t length, uint8_t* out,
                            uint32_t capacity) {
  // The capacity is compared with the header size before the subtraction, which would otherwise
  // wrap. A result of 0 means nothing was written.
  if (length > kIpxPayloadMax || capacity < kIpxHeaderBytes || length > capacity - kIpxHeaderBytes) return 0;
  std::memcpy(out, kMagic, 4);
  // The version goes low byte first whatever the host's byte order, as ipx_datagram_parse reads
  // it.
  out[4] = static_cast<uint8_t>(kIpxVersion);
  out[5] = static_cast<uint8_t>(kIpxVersion >> 8);
  out[6] = static_cast<uint8_t>(kIpxVersion >> 16);
  out[7] = static_cast<uint8_t>(kIpxVersion >> 24);
  std::memcpy(out + 8, header.destination_node, kIpxNodeBytes);
  std::memcpy(out + 14, header.destination_socket, 2);
  std::memcpy(out + 16, header.source_node, kIpxNodeBytes);
  std::memcpy(out + 22, header.source_socket, 2);
  if (length) std::memcpy(out + kIpxHeaderBytes, payload, length);
  return kIpxHeaderBytes + length;
}

// The header and payload length are written only for kIpxDatagramValid; on other results the
// caller's values stay untouched.
IpxDatagramCheck ipx_datagram_parse(const uint8_t* data, uint32_t size, IpxHeader* header, uint32_t* payload_length) {
  if (size < kIpxHeaderBytes) return kIpxDatagramShort;
  if (std::memcmp(data, kMagic, 4) != 0) return kIpxDatagramBadMagic;
  uint32_t version = static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8 |
                     static_cast<uint32_t>(data[6]) << 16 | static_cast<uint32_t>(data[7]) << 24;
  if (version != kIpxVersion) return kIpxDatagramBadVersion;
  if (size - kIpxHeaderBytes > kIpxPayloadMax) return kIpxDatagramOversized;
  std::memcpy(header->destination_node, data + 8, kIpxNodeBytes);
  std::memcpy(header->destination_socket, data + 14, 2);
  std::memcpy(header->source_node, data + 16, kIpxNodeBytes);
  std::memcpy(header->source_socket, data + 22, 2);
  *payload_length = size - kIpxHeaderBytes;
  return kIpxDatagramValid;
}
