#pragma once
// A writer of track files from their layout: the 90,652-byte header (counts, the record block's
// size, the art variant, one record offset per chunk, the road nodes, the per-chunk speeds, the
// first object's position and the hit-object count), the object block (a 12-byte header with its
// total size, object types, then objects ending in a node key of -1) and the "TRKD" chunk
// records. Shapes of road to start from: a straight, a curve and a closed circuit.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TrackNodeSpec {
  int32_t x = 0, y = 0, z = 0;  // 16.16
  int16_t angle_a = 0, angle_b = 0, heading = 0;  // 14-bit angles
  uint8_t left = 0, right = 0;  // side distances, 1/8 world unit
  uint8_t road_class = 0;
  uint8_t camera0 = 0, camera1 = 0;
  std::array<uint8_t, 36> raw{};  // the other bytes, laid under the named fields
};

struct TrackChunkSpec {
  std::array<uint8_t, 12> attributes{};
  uint32_t word4 = 0, word8 = 0;          // not read by the game
  int16_t points[4][11][3] = {};          // offsets, 1/128 world unit
  uint32_t tag = 0x444B5254;              // "TRKD"
};

struct TrackObjectTypeSpec {
  uint8_t flags = 0, form = 4, tex0 = 0, tex1 = 0;
  int32_t width = 0x10000, width2 = 0, height = 0x10000;
};

struct TrackObjectSpec {
  int32_t node = 0;
  uint8_t type = 0, turn = 0, draw_order = 0;
  int16_t dx = 0, dy = 0, dz = 0;  // 1/256 world unit
};

class TrackFileWriter {
 public:
  static constexpr uint32_t kHeaderBytes = 90652;
  static constexpr uint32_t kRecordBytes = 288;

  // A road of `chunks` chunks (4 nodes each): along +z, 8 world units between nodes.
  static TrackFileWriter straight(uint32_t chunks);
  // An open road turning steadily left by `turn_per_node` (14-bit angle) each node.
  static TrackFileWriter curved(uint32_t chunks, int16_t turn_per_node);
  // A circuit of `chunks` chunks (a power of two) on a circle of the given radius (world units).
  static TrackFileWriter closed(uint32_t chunks, int32_t radius);
  // A circuit cars can race round: the circle of closed() driven counter-clockwise (each node's
  // heading along the road to the next), two lanes each side on a road of width class 4, each
  // cross-section's edge points stepping out to the node's side distances, and the racing,
  // pursuit and traffic speeds of every chunk.
  static TrackFileWriter drivable_circuit(uint32_t chunks, int32_t radius, std::array<uint8_t, 3> speeds);
  // An open road cars can race along, one segment of an open-road track: `chunks` chunks straight
  // along +z from the origin (8 world units between nodes, each node's heading 0, along the road),
  // the lanes, cross-sections and speeds of drivable_circuit, and four track-side objects of two
  // types well beside the road, the first two of them objects a car can hit; its nodes give the
  // road's half-widths on both sides and their lateral direction, so that traffic keeps to the
  // lanes of its own side. Race
  // control puts the segment's finish 181 nodes before the road's end (at node 4 x chunks - 181),
  // so the road needs 46 chunks or more.
  static TrackFileWriter drivable_open_road(uint32_t chunks, std::array<uint8_t, 3> speeds);

  int16_t circuit_chunks = 0;    // header +4
  int16_t open_road_chunks = 0;  // header +6
  int16_t first_angle_a = 0, first_heading = 0;  // header +24, +32
  int16_t art_variant = 0;       // header +40
  std::vector<TrackNodeSpec> nodes;              // at most 2,400
  std::vector<TrackChunkSpec> chunks;            // the records, in file order
  std::vector<uint32_t> chunk_offsets;           // empty: chunk c at record c
  std::vector<std::array<uint8_t, 3>> speeds;    // per chunk
  std::vector<TrackObjectTypeSpec> types;
  std::vector<TrackObjectSpec> objects;
  bool terminate_objects = true;                 // a record with node key -1 after the objects
  uint32_t hit_objects = 0;                      // header +90648
  int64_t record_block_size = -1;                // header +36; -1: the records' size
  int64_t object_block_size = -1;                // object block header +4; -1: its real size
  uint32_t object_padding_records = 0;           // spare 16-byte records after the list

  std::string bytes() const;
};
