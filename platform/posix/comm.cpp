#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/comm.h"

struct PlatformComm {
  int fd;
};

namespace {
struct RateCode {
  uint32_t rate;
  speed_t code;
};
const RateCode kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
};

// The host's rate code for `rate`: the rate itself where termios has it, else the next higher rate
// it has (14400 and 28800 are modem line rates with no termios code), else the highest.
speed_t rate_code(uint32_t rate) {
  for (const RateCode& r : kRates)
    if (r.rate >= rate) return r.code;
  return kRates[sizeof kRates / sizeof kRates[0] - 1].code;
}
uint32_t rate_of(speed_t code) {
  for (const RateCode& r : kRates)
    if (r.code == code) return r.rate;
  return 0;
}

// A pseudo-terminal answers no modem-status request; its far end is there while a poll shows no
// hang-up.
bool far_end_open(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}
}  // namespace

PlatformComm* platform_comm_open(const char* name) {
  if (!name || !*name) return nullptr;
  const int fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios t{};
  if (tcgetattr(fd, &t) != 0) {  // not a terminal
    close(fd);
    return nullptr;
  }
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    close(fd);
    return nullptr;
  }
  // A port opens with an empty receive queue, as a serial driver's does: what reached a terminal
  // that another descriptor kept open while no program had the port is not this opening's.
  tcflush(fd, TCIFLUSH);
  auto* comm = new (std::nothrow) PlatformComm{fd};
  if (!comm) close(fd);
  return comm;
}

void platform_comm_close(PlatformComm* comm) {
  if (!comm) return;
  close(comm->fd);
  delete comm;
}

bool platform_comm_set_line(PlatformComm* comm, const PlatformCommLine& line) {
  if (!comm || line.data_bits < 5 || line.data_bits > 8) return false;
  termios t{};
  if (tcgetattr(comm->fd, &t) != 0) return false;
  const speed_t code = rate_code(line.rate);
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CMSPAR
  t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[line.data_bits - 5];
  switch (line.parity) {
    case kPlatformCommParityNone: break;
    case kPlatformCommParityOdd: t.c_cflag |= PARENB | PARODD; break;
    case kPlatformCommParityEven: t.c_cflag |= PARENB; break;
#ifdef CMSPAR
    case kPlatformCommParityMark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case kPlatformCommParitySpace: t.c_cflag |= PARENB | CMSPAR; break;
#endif
    default: return false;
  }
  // One and a half stop bits exist only with five data bits; termios's two stop bits stand in.
  if (line.stop_bits != kPlatformCommStopOne) t.c_cflag |= CSTOPB;
  return tcsetattr(comm->fd, TCSANOW, &t) == 0;
}

bool platform_comm_get_line(PlatformComm* comm, PlatformCommLine* line) {
  termios t{};
  if (!comm || !line || tcgetattr(comm->fd, &t) != 0) return false;
  line->rate = rate_of(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: line->data_bits = 5; break;
    case CS6: line->data_bits = 6; break;
    case CS7: line->data_bits = 7; break;
    default: line->data_bits = 8; break;
  }
  line->parity = kPlatformCommParityNone;
  if (t.c_cflag & PARENB) {
    const bool odd = (t.c_cflag & PARODD) != 0;
#ifdef CMSPAR
    if (t.c_cflag & CMSPAR)
      line->parity = odd ? kPlatformCommParityMark : kPlatformCommParitySpace;
    else
#endif
      line->parity = odd ? kPlatformCommParityOdd : kPlatformCommParityEven;
  }
  line->stop_bits = (t.c_cflag & CSTOPB) ? kPlatformCommStopTwo : kPlatformCommStopOne;
  return true;
}

int32_t platform_comm_read(PlatformComm* comm, void* buffer, uint32_t size) {
  if (!comm) return kPlatformCommFailed;
  if (size == 0) return 0;
  for (;;) {
    const ssize_t n = read(comm->fd, buffer, size);
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    // A pseudo-terminal whose far end has closed reads EIO: nothing arrives, the line is idle.
    if (errno == EIO) return 0;
    return kPlatformCommFailed;
  }
}

int32_t platform_comm_write(PlatformComm* comm, const void* data, uint32_t length) {
  if (!comm) return kPlatformCommFailed;
  if (length == 0) return 0;
  for (;;) {
    const ssize_t n = write(comm->fd, data, length);
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno == EIO) return 0;  // far end closed: the bytes go nowhere, as on a dead line
    return kPlatformCommFailed;
  }
}

void platform_comm_purge(PlatformComm* comm, bool input, bool output) {
  if (!comm || (!input && !output)) return;
  tcflush(comm->fd, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH);
}

void platform_comm_set_dtr(PlatformComm* comm, bool on) {
  if (!comm) return;
  int bits = TIOCM_DTR;
  ioctl(comm->fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

PlatformCommStatus platform_comm_status(PlatformComm* comm) {
  PlatformCommStatus s;
  if (!comm) return s;
  int bits = 0;
  if (ioctl(comm->fd, TIOCMGET, &bits) == 0) {
    s.carrier = (bits & TIOCM_CD) != 0;
    s.dsr = (bits & TIOCM_DSR) != 0;
    s.cts = (bits & TIOCM_CTS) != 0;
    s.ring = (bits & TIOCM_RI) != 0;
    return s;
  }
  const bool open = far_end_open(comm->fd);
  s.carrier = s.dsr = s.cts = open;
  return s;
}
