// Track files laid out byte by byte, little-endian, from the field offsets of the format.
#include "tests/kit/data/track_files.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

void track_put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
void track_put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// A chunk whose cross-sections fan out from the node: point 0 a little above the node, points 1
// to 5 stepping to one side and 6 to 10 to the other, each a little higher than the last.
TrackChunkSpec fan_chunk(uint32_t c) {
  TrackChunkSpec k;
  for (int i = 0; i < 12; ++i) k.attributes[i] = static_cast<uint8_t>(c * 7 + i);
  for (int r = 0; r < 4; ++r) {
    k.points[r][0][0] = static_cast<int16_t>(r);
    k.points[r][0][1] = static_cast<int16_t>(64 + c % 5);
    k.points[r][0][2] = static_cast<int16_t>(-r);
    for (int j = 1; j < 11; ++j) {
      const int16_t sign = j <= 5 ? 1 : -1;
      k.points[r][j][0] = static_cast<int16_t>(sign * (256 + 16 * j + static_cast<int>(c % 3)));
      k.points[r][j][1] = static_cast<int16_t>(8 * j - 40);
      k.points[r][j][2] = static_cast<int16_t>(j - 5);
    }
  }
  return k;
}

TrackFileWriter with_chunks(uint32_t chunks) {
  TrackFileWriter w;
  for (uint32_t c = 0; c < chunks; ++c) {
    w.chunks.push_back(fan_chunk(c));
    w.speeds.push_back({static_cast<uint8_t>(100 + c % 50), static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c % 256)});
  }
  w.types.push_back({});
  w.objects.push_back({0, 0, 10, 0, 1, 2, 3});
  w.objects.push_back({5, 0, 20, 1, -4, 0, 9});
  return w;
}

}  // namespace

TrackFileWriter TrackFileWriter::straight(uint32_t chunks) {
  TrackFileWriter w = with_chunks(chunks);
  w.open_road_chunks = static_cast<int16_t>(chunks);
  for (uint32_t n = 0; n < 4 * chunks; ++n) {
    TrackNodeSpec node;
    node.x = 0x10000 * 3;
    node.z = static_cast<int32_t>(n) * 8 * 0x10000;
    node.y = static_cast<int32_t>(n % 7) * 0x4000;
    node.left = 40;
    node.right = 48;
    node.road_class = static_cast<uint8_t>(n % 20);
    w.nodes.push_back(node);
  }
  return w;
}

TrackFileWriter TrackFileWriter::curved(uint32_t chunks, int16_t turn_per_node) {
  TrackFileWriter w = with_chunks(chunks);
  w.open_road_chunks = static_cast<int16_t>(chunks);
  double x = 0, z = 0;
  for (uint32_t n = 0; n < 4 * chunks; ++n) {
    const int32_t heading = static_cast<int32_t>(n) * turn_per_node;
    const double a = heading * 2.0 * kPi / 16384.0;
    TrackNodeSpec node;
    node.x = static_cast<int32_t>(std::lround(x * 65536.0));
    node.z = static_cast<int32_t>(std::lround(z * 65536.0));
    node.heading = static_cast<int16_t>(heading & 0x3FFF);
    node.left = 30;
    node.right = 30;
    w.nodes.push_back(node);
    x += 8.0 * std::sin(a);
    z += 8.0 * std::cos(a);
  }
  return w;
}

TrackFileWriter TrackFileWriter::closed(uint32_t chunks, int32_t radius) {
  TrackFileWriter w = with_chunks(chunks);
  w.circuit_chunks = static_cast<int16_t>(chunks);
  const uint32_t count = 4 * chunks;
  for (uint32_t n = 0; n < count; ++n) {
    const double a = 2.0 * kPi * n / count;
    TrackNodeSpec node;
    node.x = static_cast<int32_t>(std::lround(radius * std::cos(a) * 65536.0));
    node.z = static_cast<int32_t>(std::lround(radius * std::sin(a) * 65536.0));
    node.heading = static_cast<int16_t>((16384 * n / count) & 0x3FFF);
    node.left = 20;
    node.right = 25;
    w.nodes.push_back(node);
  }
  return w;
}

namespace {

// The drivable road's lanes and cross-sections over the writer's nodes: two lanes each side on a
// road of width class 4; each chunk's cross-sections at every node its centre point, then five
// points stepping to the left edge and five to the right edge (offsets in 1/128 world units, the
// first of each side from the centre, the others from the point before), square to the road's
// direction to the next node (on an open road's last node, from the one before).
void drivable_road(TrackFileWriter& w, bool closed_road, std::array<uint8_t, 3> speeds) {
  const uint32_t count = static_cast<uint32_t>(w.nodes.size());
  for (uint32_t n = 0; n < count; ++n) {
    // The low nibble is the lane count the drivers' lane width is looked up by.
    w.nodes[n].raw[4] = 0x22;
    w.nodes[n].camera1 = 4 << 3;
  }
  for (uint32_t c = 0; c < w.chunks.size(); ++c) {
    for (uint32_t r = 0; r < 4; ++r) {
      const uint32_t n = 4 * c + r;
      const bool last = !closed_road && n + 1 >= count;
      const TrackNodeSpec& here = w.nodes[last ? n - 1 : n % count];
      const TrackNodeSpec& next = w.nodes[last ? n : (n + 1) % count];
      const double dx = static_cast<double>(next.x) - here.x, dz = static_cast<double>(next.z) - here.z;
      const double length = std::sqrt(dx * dx + dz * dz);
      const double lx = -dz / length, lz = dx / length;  // to the left of the road's direction
      const double left = here.left / 8.0 * 128.0 / 5.0, right = here.right / 8.0 * 128.0 / 5.0;
      for (uint32_t j = 1; j < 11; ++j) {
        const double step = j <= 5 ? left : -right;
        w.chunks[c].points[r][j][0] = static_cast<int16_t>(std::lround(lx * step));
        w.chunks[c].points[r][j][2] = static_cast<int16_t>(std::lround(lz * step));
      }
    }
  }
  for (auto& s : w.speeds) s = speeds;
}

}  // namespace

TrackFileWriter TrackFileWriter::drivable_circuit(uint32_t chunks, int32_t radius, std::array<uint8_t, 3> speeds) {
  TrackFileWriter w = closed(chunks, radius);
  const uint32_t count = static_cast<uint32_t>(w.nodes.size());
  // The direction (sin h, cos h) of the 14-bit angle h: the circle's nodes run counter-clockwise,
  // so the heading falls.
  for (uint32_t n = 0; n < count; ++n) w.nodes[n].heading = static_cast<int16_t>((16384 - 16384 * n / count) & 0x3FFF);
  drivable_road(w, true, speeds);
  return w;
}

TrackFileWriter TrackFileWriter::drivable_open_road(uint32_t chunks, std::array<uint8_t, 3> speeds) {
  TrackFileWriter w = straight(chunks);
  for (TrackNodeSpec& node : w.nodes) {
    node.x = 0;
    node.y = 0;
    node.road_class = 0;
    node.left = 40;
    node.right = 40;
  }
  w.types = {TrackObjectTypeSpec{}, TrackObjectTypeSpec{0, 4, 1, 1, 0x20000, 0, 0x30000}};
  w.objects.clear();
  for (int32_t k = 0; k < 4; ++k) {
    TrackObjectSpec o;
    o.node = 20 + 40 * k;
    o.type = static_cast<uint8_t>(k % 2);
    o.dx = static_cast<int16_t>(k % 2 == 0 ? 0x1800 : -0x1800);
    w.objects.push_back(o);
  }
  w.hit_objects = 2;
  drivable_road(w, false, speeds);
  for (TrackNodeSpec& node : w.nodes) {
    // The road's half-widths on both sides of the centre line (1/8 units): the lanes the traffic
    // drives in, two each side.
    node.camera0 = 4 << 3;
    // The node's lateral direction, a unit vector in 1.15 to the positive (right) side: +x, square
    // to the road along +z; the computer drivers' lateral offsets are taken along it.
    node.raw[28] = 0xFF;
    node.raw[29] = 0x7F;
  }
  return w;
}

std::string TrackFileWriter::bytes() const {
  std::string h(kHeaderBytes, '\0');
  track_put16(h, 4, static_cast<uint16_t>(circuit_chunks));
  track_put16(h, 6, static_cast<uint16_t>(open_road_chunks));
  track_put16(h, 24, static_cast<uint16_t>(first_angle_a));
  track_put16(h, 32, static_cast<uint16_t>(first_heading));
  const uint32_t records = static_cast<uint32_t>(chunks.size()) * kRecordBytes;
  track_put32(h, 36, record_block_size < 0 ? records : static_cast<uint32_t>(record_block_size));
  track_put16(h, 40, static_cast<uint16_t>(art_variant));
  for (size_t c = 0; c < 600; ++c) {
    uint32_t offset = c < chunks.size() ? static_cast<uint32_t>(c) * kRecordBytes : 0;
    if (c < chunk_offsets.size()) offset = chunk_offsets[c];
    track_put32(h, 44 + 4 * c, offset);
  }
  for (size_t n = 0; n < nodes.size() && n < 2400; ++n) {
    const TrackNodeSpec& s = nodes[n];
    const size_t at = 2444 + 36 * n;
    for (size_t i = 0; i < 36; ++i) h[at + i] = static_cast<char>(s.raw[i]);
    h[at + 0] = static_cast<char>(s.camera0);
    h[at + 1] = static_cast<char>(s.camera1);
    h[at + 2] = static_cast<char>(s.left);
    h[at + 3] = static_cast<char>(s.right);
    h[at + 7] = static_cast<char>(s.road_class);
    track_put32(h, at + 8, static_cast<uint32_t>(s.x));
    track_put32(h, at + 12, static_cast<uint32_t>(s.y));
    track_put32(h, at + 16, static_cast<uint32_t>(s.z));
    track_put16(h, at + 20, static_cast<uint16_t>(s.angle_a));
    track_put16(h, at + 22, static_cast<uint16_t>(s.angle_b));
    track_put16(h, at + 24, static_cast<uint16_t>(s.heading));
  }
  for (size_t c = 0; c < speeds.size() && c < 600; ++c)
    for (size_t k = 0; k < 3; ++k) h[88844 + 3 * c + k] = static_cast<char>(speeds[c][k]);
  track_put32(h, 90644, static_cast<uint32_t>(types.size()));
  track_put32(h, 90648, hit_objects);

  // Object block body: the types, then the objects and their end.
  std::string body;
  for (const TrackObjectTypeSpec& t : types) {
    std::string r(16, '\0');
    r[0] = static_cast<char>(t.flags);
    r[1] = static_cast<char>(t.form);
    r[2] = static_cast<char>(t.tex0);
    r[3] = static_cast<char>(t.tex1);
    track_put32(r, 4, static_cast<uint32_t>(t.width));
    track_put32(r, 8, static_cast<uint32_t>(t.width2));
    track_put32(r, 12, static_cast<uint32_t>(t.height));
    body += r;
  }
  for (const TrackObjectSpec& o : objects) {
    std::string r(16, '\0');
    track_put32(r, 0, static_cast<uint32_t>(o.node));
    r[4] = static_cast<char>(o.type);
    r[5] = static_cast<char>(o.turn);
    r[8] = static_cast<char>(o.draw_order);
    track_put16(r, 10, static_cast<uint16_t>(o.dx));
    track_put16(r, 12, static_cast<uint16_t>(o.dy));
    track_put16(r, 14, static_cast<uint16_t>(o.dz));
    body += r;
  }
  if (terminate_objects) {
    std::string r(16, '\0');
    track_put32(r, 0, 0xFFFFFFFFu);
    body += r;
  }
  body.append(16 * object_padding_records, '\0');
  std::string object_header(12, '\0');
  track_put32(object_header, 4, object_block_size < 0 ? static_cast<uint32_t>(body.size() + 12) : static_cast<uint32_t>(object_block_size));

  std::string rec;
  for (const TrackChunkSpec& k : chunks) {
    std::string r(kRecordBytes, '\0');
    track_put32(r, 0, k.tag);
    track_put32(r, 4, k.word4);
    track_put32(r, 8, k.word8);
    for (size_t i = 0; i < 12; ++i) r[12 + i] = static_cast<char>(k.attributes[i]);
    for (int s = 0; s < 4; ++s)
      for (int j = 0; j < 11; ++j)
        for (int a = 0; a < 3; ++a) track_put16(r, 24 + 66 * s + 6 * j + 2 * a, static_cast<uint16_t>(k.points[s][j][a]));
    rec += r;
  }
  return h + object_header + body + rec;
}
