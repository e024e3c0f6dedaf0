#pragma once
// IpxDatagram: one IPX datagram carried whole in one UDP datagram.
//
//   0  4  magic "KVRX"
//   4  4  version, 1, unsigned little-endian
//   8  6  destination node (ff:ff:ff:ff:ff:ff: every machine)
//  14  2  destination socket number, network byte order
//  16  6  source node
//  22  2  source socket number, network byte order
//  24  n  payload, 0..1024 bytes
//
// The network number is not carried; receivers report it as 0.
#include <cstdint>

constexpr uint32_t kIpxNodeBytes = 6;
constexpr uint32_t kIpxHeaderBytes = 24;
constexpr uint32_t kIpxPayloadMax = 1024;
constexpr uint32_t kIpxDatagramMax = kIpxHeaderBytes + kIpxPayloadMax;  // 1048
constexpr uint32_t kIpxVersion = 1;

// The routing fields of a datagram; socket numbers as their two bytes in network order.
struct IpxHeader {
  uint8_t destination_node[kIpxNodeBytes];
  uint8_t destination_socket[2];
  uint8_t source_node[kIpxNodeBytes];
  uint8_t source_socket[2];
};

enum IpxDatagramCheck : int32_t {
  kIpxDatagramValid = 0,
  kIpxDatagramShort = 1,        // fewer bytes than the header
  kIpxDatagramBadMagic = 2,
  kIpxDatagramBadVersion = 3,
  kIpxDatagramOversized = 4,    // a payload of more than 1024 bytes
};

extern const uint8_t kIpxBroadcastNode[kIpxNodeBytes];

bool ipx_node_equal(const uint8_t* a, const uint8_t* b);
bool ipx_node_is_broadcast(const uint8_t* node);

// Writes the datagram of `header` and `length` payload bytes into `out`; returns its size, or 0
// when the payload is over 1024 bytes or `capacity` is too small.
uint32_t ipx_datagram_build(const IpxHeader& header, const uint8_t* payload, uint32_t length, uint8_t* out,
                            uint32_t capacity);

// Checks `size` received bytes; when they form a datagram, fills `header` and `payload_length`
// (the payload starts at data + kIpxHeaderBytes).
IpxDatagramCheck ipx_datagram_parse(const uint8_t* data, uint32_t size, IpxHeader* header, uint32_t* payload_length);
