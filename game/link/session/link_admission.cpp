// The host's admission of joining machines: the session library asks whether a joiner may come
// in and in which role; admitted joiners wait in a ring of notices until the settings step opens
// a channel to each of them on a free endpoint of its role.
#include "game/controls/controls_keys.h"
#include "game/frontend/fe_sound.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/sess_op_entries.h"
#include "host/runtime/log.h"

namespace {
constexpr uint32_t kAdmitRacers = 8, kAdmitWatchers = 4;
constexpr uint8_t kWatcherTagLetter = 'V';
uint32_t notice_at(uint32_t index) { return kLinkNotices + kJoinNoticeBytes * (index % kLinkNoticeSlots); }
void admission_bump(uint32_t word, int delta) { guest_w16(word, static_cast<uint16_t>(guest_r16(word) + delta)); }
// The first endpoint of a role whose life is 0, or -1.
int32_t admission_free_slot(bool watcher) {
  const uint32_t n = watcher ? kLinkWatcherEndpoints : kLinkRacerEndpoints;
  for (uint32_t i = 0; i < n; ++i) {
    if (guest_r32(watcher ? link_watcher_endpoint(i) : link_racer_endpoint(i)) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}
}  // namespace

// Stack: session, the joiner's PlayerRecord, 0; answers 1 to admit, 0 to refuse.
void link_accept_player(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = arg<1>(c);
  // A full ring of notices refuses the joiner: its place would be counted with no notice kept.
  if (guest_r32(kLinkNoticeCount) >= kLinkNoticeSlots) {
    ret_eax(c, 0);
    return;
  }
  const bool wish_watch = guest_r8(record + kPlayerData) == kWatcherTagLetter;
  const bool racer_room = guest_rs16(kLinkRacerSlotsTaken) < static_cast<int16_t>(kAdmitRacers);
  const bool watcher_room = guest_rs16(kLinkWatcherSlotsTaken) < static_cast<int16_t>(kAdmitWatchers);
  bool watcher;
  if (wish_watch ? watcher_room : !racer_room && watcher_room) {
    watcher = true;
  } else if (racer_room) {
    watcher = false;
  } else {
    ret_eax(c, 0);
    return;
  }
  admission_bump(watcher ? kLinkWatcherSlotsTaken : kLinkRacerSlotsTaken, 1);
  link_call_regs(c, kLinkAddNotice, kLinkAcceptPlayer, record + kPlayerRecordName, watcher ? 1 : 0, record + kPlayerAddress);
  guest_w16(kLinkPlayersChanged, 1);
  ret_eax(c, 1);
}

// eax = name, edx = watcher word, ebx = 20-byte address. Nothing is queued in a full ring.
void link_add_notice(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t name = c.eax, watcher = c.edx, address = c.ebx;
  if (guest_r32(kLinkNoticeCount) >= kLinkNoticeSlots) {
    ret(c);
    return;
  }
  const uint32_t write = guest_r32(kLinkNoticeWrite) % kLinkNoticeSlots;
  const uint32_t n = notice_at(write);
  uint32_t i = 0;
  for (; i < 8 && guest_r8(name + i) != 0; ++i) guest_w8(n + kJnName + i, guest_r8(name + i));
  for (; i < 9; ++i) guest_w8(n + kJnName + i, 0);
  guest_w16(n + kJnWatcher, static_cast<uint16_t>(watcher));
  for (uint32_t k = 0; k < kSessAddressBytes; ++k) guest_w8(n + kJnAddress + k, guest_r8(address + k));
  guest_w32(kLinkNoticeWrite, (write + 1) % kLinkNoticeSlots);
  guest_w32(kLinkNoticeCount, guest_r32(kLinkNoticeCount) + 1);
  ret(c);
}

// eax = a 31-byte destination for the oldest notice.
void link_take_notice(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t destination = c.eax;
  if (guest_r32(kLinkNoticeCount) == 0) {
    ret(c);
    return;
  }
  const uint32_t read = guest_r32(kLinkNoticeRead) % kLinkNoticeSlots;
  for (uint32_t k = 0; k < kJoinNoticeBytes; ++k) guest_w8(destination + k, guest_r8(notice_at(read) + k));
  link_lock(c, kLinkTakeNotice);
  guest_w32(kLinkNoticeRead, (read + 1) % kLinkNoticeSlots);
  guest_w32(kLinkNoticeCount, guest_r32(kLinkNoticeCount) - 1);
  link_unlock(c, kLinkTakeNotice);
  ret(c);
}

void link_clear_notices(GuestCpuState& c) {
  guest_w32(kLinkNoticeRead, 0);
  guest_w32(kLinkNoticeWrite, 0);
  guest_w32(kLinkNoticeCount, 0);
  ret(c);
}

// A channel for every waiting notice, on the first free endpoint of its role; answers 1.
void link_accept_joins(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkAcceptJoins;
  link_call_tick(c, from);
  GuestFrame frame(c, 32);
  const uint32_t notice = frame.at(0);
  while (guest_r32(kLinkNoticeCount) != 0) {
    link_call_regs(c, kLinkTakeNotice, from, notice);
    const bool watcher = guest_r16(notice + kJnWatcher) != 0;
    const int32_t slot = admission_free_slot(watcher);
    if (slot < 0) host_fatal("link: an admitted %s finds no free channel", watcher ? "watcher" : "racer");
    const auto s = static_cast<uint32_t>(slot);
    const uint32_t entry = watcher ? kLinkRacerEndpoints + s : s;
    for (uint32_t k = 0; k < 9; ++k) guest_w8(link_peer_name(entry) + k, guest_r8(notice + kJnName + k));
    link_call_tick(c, from);
    c.ecx = watcher ? 0 : 1;
    const uint32_t endpoint = link_call_regs(c, kLinkSetupEndpoint, from, kLinkSession, notice + kJnAddress, s);
    if (call_args(c, kSessOpOpenChannel, from, {endpoint, 32, 0, 250, 6}) != 0) {
      guest_w32(kLinkConnectionCount, guest_r32(kLinkConnectionCount) + 1);
      guest_w16(kLinkCountedEntries, static_cast<uint16_t>(guest_r16(kLinkCountedEntries) & ~(1u << entry)));
    } else {
      if (link_mode() == 1) call_args(c, kSessOpRemovePlayer, from, {kLinkSession, endpoint + kEpDfltPeer});
      link_call_regs(c, kLinkCountClosed, from, watcher ? 0 : 1);
    }
    guest_loop_tick();
  }
  guest_w16(kLinkPlayersChanged, 0);
  ret_eax(c, 1);
}

// eax = session, edx = the peer's address, ebx = slot, ecx = 1 racer / 0 watcher; eax = endpoint.
void link_setup_endpoint(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t session = c.eax, address = c.edx, slot = c.ebx;
  const bool racer = c.ecx != 0;
  if (slot >= (racer ? kLinkRacerEndpoints : kLinkWatcherEndpoints)) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t e = racer ? link_racer_endpoint(slot) : link_watcher_endpoint(slot);
  guest_w32(e + kEpPollDivider, 1);
  guest_w32(e + kEpAckDelay, 25);
  guest_w32(e + kEpNakRepeat, 15);
  guest_w32(e + kEpResendInterval, 10);
  guest_w32(e + kEpWaitRoutine, kLinkWaitRoutine);
  guest_w32(e + kEpLostRoutine, kLinkChannelLost);
  guest_w32(e + kEpReceiveRoutine, kLinkReceive);
  guest_w32(e + kEpDfltSession, session);
  for (uint32_t k = 0; k < kSessAddressBytes; ++k) guest_w8(e + kEpDfltPeer + k, guest_r8(address + k));
  ret_eax(c, e);
}

// Stack: endpoint; 1 gives the open up (Esc, or the session stopped pinging), 0 waits on.
void link_wait_routine(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkWaitRoutine;
  call(c, kFeMusicPump, from);
  if (guest_r8(kKeyStateTable + kScanEsc) != 0) {
    while (guest_r8(kKeyStateTable + kScanEsc) != 0) {
      call(c, kFeMusicPump, from);
      guest_loop_tick();
    }
    ret_eax(c, 1);
    return;
  }
  ret_eax(c, guest_r32(kLinkSession + kLsPingCountdown) != 0 ? 0 : 1);
}
