// sprintf, vsprintf and fprintf over the shared formatter.
#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// Formats into the guest buffer and terminates it; text past the end of guest memory is dropped.
uint32_t format_to_buffer(uint32_t buffer, uint32_t format, uint32_t args) {
  CrtFormatSink sink;
  sink.guest_dest = buffer;
  crt_format(sink, format, args);
  uint32_t end = buffer + sink.length;
  if (buffer != 0 && end >= buffer && end < kGuestMemorySize) guest_w8(end, 0);
  return sink.length;
}
}  // namespace

void rt_sprintf(GuestCpuState& c) {
  uint32_t buffer = arg<0>(c);
  uint32_t format = arg<1>(c);
  c.eax = buffer ? format_to_buffer(buffer, format, c.esp + 12) : 0;
  ret(c);
}

void rt_vsprintf(GuestCpuState& c) {
  c.eax = c.eax ? format_to_buffer(c.eax, c.edx, c.ebx) : 0;
  ret(c);
}

void rt_fprintf(GuestCpuState& c) {
  uint32_t stream = arg<0>(c);
  uint32_t format = arg<1>(c);
  CrtFormatSink sink;
  crt_format(sink, format, c.esp + 12);
  int32_t wrote = crt_stream_write(c, stream, sink.text.data(), static_cast<uint32_t>(sink.text.size()));
  c.eax = wrote < 0 || static_cast<uint32_t>(wrote) < sink.text.size() ? 0xFFFFFFFFu : sink.length;
  ret(c);
}
