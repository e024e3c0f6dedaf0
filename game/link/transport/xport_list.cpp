// Packet lists: counted, keyed, mutex-guarded singly linked lists of caller-owned items whose
// first word is the link to the next item.
#include <cstdint>

#include "game/link/transport/transport_neighbours.h"
#include "game/link/transport/transport_routines.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// The link lies at offset 0, so an item's address is also the address of its link word. The
// insertions below use this to treat the list's head field and an item's link alike.
uint32_t list_link(uint32_t item) { return guest_r32(item); }

// `from` is the placed address of the routine doing the work, handed on as the origin of the call.
// Each lock is paired with an unlock on the routine's single way out, which is why the routines
// below collect a result instead of returning early.
void list_lock(GuestCpuState& c, uint32_t list, uint32_t from) {
  call_args(c, kThreadLockMutex, from, {guest_r32(list + kPacketListMutex)});
}
void list_unlock(GuestCpuState& c, uint32_t list, uint32_t from) {
  call_args(c, kThreadUnlockMutex, from, {guest_r32(list + kPacketListMutex)});
}

// Sets the bit by read and write back, so the other flag bits survive. The bit is how a change to
// the list reaches a walk in xport_list_for_each.
void list_set_changed(uint32_t list) {
  guest_w32(list + kPacketListFlags, guest_r32(list + kPacketListFlags) | kPacketListChanged);
}
bool list_changed(uint32_t list) { return (guest_r32(list + kPacketListFlags) & kPacketListChanged) != 0; }

// The key routine of the list on `item`, called through the pointer the list holds.
uint32_t list_key(GuestCpuState& c, uint32_t list, uint32_t item, uint32_t from) {
  // The key is worked out anew at each call and compared as an unsigned number; an item's key must
  // not change while it is linked in a sorted list.
  return call_args(c, guest_r32(list + kPacketListKeyRoutine), from, {item, guest_r32(list + kPacketListKeyContext)});
}

// A predicate or visitor routine (item, argument).
uint32_t list_visit(GuestCpuState& c, uint32_t routine, uint32_t item, uint32_t argument, uint32_t from) {
  return call_args(c, routine, from, {item, argument});
}

// Unlinks a found item with the system library's list removal; an item that fails to unlink is a
// fatal stop with the operation's own message.
void list_unlink_found(GuestCpuState& c, uint32_t list, uint32_t item, uint32_t message, uint32_t from) {
  // The item was found under the mutex the caller still holds, so a failed removal means the list
  // itself is inconsistent.
  if (call_args(c, kSysListRemove, from, {list, item}) == 0) call_args(c, kDiagFatal, from, {message});
}

// Answers the first item from the head for which the predicate is non-zero. The predicate runs
// while the caller holds the list's mutex.
uint32_t list_find_match(GuestCpuState& c, uint32_t list, uint32_t predicate, uint32_t argument, uint32_t from) {
  for (uint32_t item = guest_r32(list + kPacketListHead); item != 0;) {
    if (list_visit(c, predicate, item, argument, from) != 0) return item;
    item = list_link(item);
    guest_loop_tick();
  }
  return 0;
}

// Counts from 0 at the head. In a list of three items n = 2 gives the last one, and n = 3 runs off
// the end and gives 0.
uint32_t list_item_at(uint32_t list, uint32_t n) {
  uint32_t item = guest_r32(list + kPacketListHead);
  for (uint32_t i = 0; i < n && item != 0; ++i) {
    item = list_link(item);
    guest_loop_tick();
  }
  return item;
}

// Needs ascending keys, because the walk stops at the first key that is not below the wanted one.
// With keys 10, 20, 30 a search for 25 stops at 30 and answers 0. Among equal keys the one nearest
// the head is found.
uint32_t list_find_key(GuestCpuState& c, uint32_t list, uint32_t key, uint32_t from) {
  uint32_t item = guest_r32(list + kPacketListHead);
  while (item != 0 && list_key(c, list, item, from) < key) {
    item = list_link(item);
    guest_loop_tick();
  }
  if (item == 0) return 0;
  return list_key(c, list, item, from) == key ? item : 0;
}
}  // namespace

void xport_list_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t key_routine = arg<1>(c);
  const uint32_t key_context = arg<2>(c);
  guest_w32(list + kPacketListCount, 0);
  guest_w32(list + kPacketListFlags, 0);
  guest_w32(list + kPacketListHead, 0);
  guest_w32(list + kPacketListTail, 0);
  // Zero is replaced by the identity routine, so list_key has a routine to call even when the
  // caller names none.
  guest_w32(list + kPacketListKeyRoutine, key_routine != 0 ? key_routine : kSysKeyIdentity);
  guest_w32(list + kPacketListKeyContext, key_context);
  call(c, kThreadCreateMutex, kXportListInit);
  // The new handle is still in eax from the call just made. The list cannot be locked before this
  // word is written.
  guest_w32(list + kPacketListMutex, c.eax);
  ret(c);
}

// Gives up the mutex handle only. Linked items stay the caller's to free, and the list's words
// keep their old values, so it needs xport_list_init before further use.
void xport_list_destroy(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  call_args(c, kThreadCloseHandle, kXportListDestroy, {guest_r32(list + kPacketListMutex)});
  ret(c);
}

void xport_list_push_front(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t item = arg<1>(c);
  list_lock(c, list, kXportListPushFront);
  if (item != 0) {
    const uint32_t head = guest_r32(list + kPacketListHead);
    guest_w32(item, head);
    guest_w32(list + kPacketListHead, item);
    guest_w32(list + kPacketListCount, guest_r32(list + kPacketListCount) + 1);
    // The first item of an empty list is its tail as well; push_back relies on the tail being
    // right.
    if (head == 0) guest_w32(list + kPacketListTail, item);
    list_set_changed(list);
  }
  list_unlock(c, list, kXportListPushFront);
  ret(c);
}

void xport_list_push_back(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t item = arg<1>(c);
  list_lock(c, list, kXportListPushBack);
  if (item != 0) {
    // The item may still carry a link from earlier use, and the tail's link must be 0 for walks to
    // end.
    guest_w32(item, 0);
    const uint32_t tail = guest_r32(list + kPacketListTail);
    // With no tail the list is empty, and the word to fill is the head field instead of a
    // predecessor's link.
    guest_w32(tail != 0 ? tail : list + kPacketListHead, item);
    guest_w32(list + kPacketListTail, item);
    guest_w32(list + kPacketListCount, guest_r32(list + kPacketListCount) + 1);
    list_set_changed(list);
  }
  list_unlock(c, list, kXportListPushBack);
  ret(c);
}

void xport_list_pop_front(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  list_lock(c, list, kXportListPopFront);
  const uint32_t item = guest_r32(list + kPacketListHead);
  if (item != 0) {
    const uint32_t next = list_link(item);
    guest_w32(list + kPacketListHead, next);
    // Taking the last item must clear the tail too, or the next push_back would link behind an
    // item that has left the list.
    if (next == 0) guest_w32(list + kPacketListTail, 0);
    guest_w32(list + kPacketListCount, guest_r32(list + kPacketListCount) - 1);
    guest_w32(item, 0);
  }
  // Set even when the list was empty, so an attempt to pop also ends a walk in progress.
  list_set_changed(list);
  list_unlock(c, list, kXportListPopFront);
  ret_eax(c, item);
}

// The links run forward only, so finding the new tail takes a walk from the head, and the cost
// grows with the list. pop_front needs no walk.
void xport_list_pop_back(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  list_lock(c, list, kXportListPopBack);
  const uint32_t item = guest_r32(list + kPacketListTail);
  if (item != 0) {
    const uint32_t head = guest_r32(list + kPacketListHead);
    if (item == head) {
      guest_w32(list + kPacketListHead, 0);
      guest_w32(list + kPacketListTail, 0);
    } else {
      uint32_t before = head;
      while (before != 0 && list_link(before) != item) {
        before = list_link(before);
        guest_loop_tick();
      }
      // A tail no walk reaches means a broken list; the walk then stops at its end.
      if (before != 0) guest_w32(before, 0);
      guest_w32(list + kPacketListTail, before);
    }
    guest_w32(list + kPacketListCount, guest_r32(list + kPacketListCount) - 1);
  }
  list_set_changed(list);
  list_unlock(c, list, kXportListPopBack);
  ret_eax(c, item);
}

void xport_list_insert_sorted(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t item = arg<1>(c);
  list_lock(c, list, kXportListInsertSorted);
  if (item != 0) {
    const uint32_t key = list_key(c, list, item, kXportListInsertSorted);
    guest_w32(list + kPacketListCount, guest_r32(list + kPacketListCount) + 1);
    uint32_t before = 0;
    uint32_t at = guest_r32(list + kPacketListHead);
    // The strict comparison puts a new item ahead of those with an equal key. Inserting 20 into
    // 10, 20, 30 stops at the old 20 and links the new one between 10 and it.
    while (at != 0 && list_key(c, list, at, kXportListInsertSorted) < key) {
      before = at;
      at = list_link(at);
      guest_loop_tick();
    }
    guest_w32(item, at);
    // `before` is still 0 when the item belongs at the front, and the head field then takes its
    // address.
    guest_w32(before != 0 ? before : list + kPacketListHead, item);
    if (at == 0) guest_w32(list + kPacketListTail, item);
    list_set_changed(list);
  }
  list_unlock(c, list, kXportListInsertSorted);
  ret(c);
}

void xport_list_remove(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t item = arg<1>(c);
  list_lock(c, list, kXportListRemove);
  const uint32_t removed = item != 0 ? call_args(c, kSysListRemove, kXportListRemove, {list, item}) : 0;
  list_unlock(c, list, kXportListRemove);
  ret_eax(c, removed);
}

// Reads one word without the mutex, so the count may be out of date by the time the caller uses
// it.
void xport_list_count(GuestCpuState& c) { ret_eax(c, guest_r32(arg<0>(c) + kPacketListCount)); }

void xport_list_index_of(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t item = arg<1>(c);
  list_lock(c, list, kXportListIndexOf);
  uint32_t position = 0xFFFFFFFF;
  if (item != 0) {
    const bool keyed = guest_r32(list + kPacketListKeyRoutine) != 0;
    const uint32_t key = keyed ? list_key(c, list, item, kXportListIndexOf) : 0;
    uint32_t at = guest_r32(list + kPacketListHead);
    for (uint32_t n = 0; at != 0; ++n) {
      if (at == item) {
        position = n;
        break;
      }
      // In a list kept in key order the item cannot stand behind a larger key.
      if (keyed && key < list_key(c, list, at, kXportListIndexOf)) break;
      at = list_link(at);
      guest_loop_tick();
    }
  }
  list_unlock(c, list, kXportListIndexOf);
  ret_eax(c, position);
}

void xport_list_first_key(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  list_lock(c, list, kXportListFirstKey);
  const uint32_t head = guest_r32(list + kPacketListHead);
  // An empty list answers the largest 32-bit value, which a caller cannot tell from a real key of
  // that value.
  const uint32_t key = head != 0 ? list_key(c, list, head, kXportListFirstKey) : 0xFFFFFFFF;
  list_unlock(c, list, kXportListFirstKey);
  ret_eax(c, key);
}

void xport_list_first_key_or_zero(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  list_lock(c, list, kXportListFirstKeyOrZero);
  const uint32_t head = guest_r32(list + kPacketListHead);
  const uint32_t key = head != 0 ? list_key(c, list, head, kXportListFirstKeyOrZero) : 0;
  list_unlock(c, list, kXportListFirstKeyOrZero);
  ret_eax(c, key);
}

// The item stays linked and the mutex is free again on return, so another thread may take the item
// before the caller uses it. The same holds for the two find routines below.
void xport_list_item_at(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  list_lock(c, list, kXportListItemAt);
  const uint32_t item = list_item_at(list, arg<1>(c));
  list_unlock(c, list, kXportListItemAt);
  ret_eax(c, item);
}

void xport_list_find_match(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t predicate = arg<1>(c);
  const uint32_t argument = arg<2>(c);
  list_lock(c, list, kXportListFindMatch);
  const uint32_t item = list_find_match(c, list, predicate, argument, kXportListFindMatch);
  list_unlock(c, list, kXportListFindMatch);
  ret_eax(c, item);
}

void xport_list_find_key(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t key = arg<1>(c);
  list_lock(c, list, kXportListFindKey);
  const uint32_t item = list_find_key(c, list, key, kXportListFindKey);
  list_unlock(c, list, kXportListFindKey);
  ret_eax(c, item);
}

// Search and removal happen under one lock, so two threads cannot take the same item. The other
// take routines work the same way.
void xport_list_take_match(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t predicate = arg<1>(c);
  const uint32_t argument = arg<2>(c);
  list_lock(c, list, kXportListTakeMatch);
  const uint32_t item = list_find_match(c, list, predicate, argument, kXportListTakeMatch);
  if (item != 0) list_unlink_found(c, list, item, kMsgListTakeMatch, kXportListTakeMatch);
  list_unlock(c, list, kXportListTakeMatch);
  ret_eax(c, item);
}

void xport_list_take_at(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  list_lock(c, list, kXportListTakeAt);
  const uint32_t item = list_item_at(list, arg<1>(c));
  if (item != 0) list_unlink_found(c, list, item, kMsgListTakeAt, kXportListTakeAt);
  list_unlock(c, list, kXportListTakeAt);
  ret_eax(c, item);
}

// `link_word` is the address of a link: an item, or the list's head field. In a list A, B, C,
// passing A with 0 steps takes B and with 1 step takes C; passing the head field with 0 steps
// takes A.
void xport_list_take_after(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t link_word = arg<1>(c);
  const uint32_t steps = arg<2>(c);
  list_lock(c, list, kXportListTakeAfter);
  // Read under the mutex, as the link may change until then.
  uint32_t item = guest_r32(link_word);
  for (uint32_t i = 0; i < steps && item != 0; ++i) {
    item = list_link(item);
    guest_loop_tick();
  }
  if (item != 0) list_unlink_found(c, list, item, kMsgListTakeAfter, kXportListTakeAfter);
  list_unlock(c, list, kXportListTakeAfter);
  ret_eax(c, item);
}

void xport_list_take_key(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t key = arg<1>(c);
  list_lock(c, list, kXportListTakeKey);
  const uint32_t item = list_find_key(c, list, key, kXportListTakeKey);
  if (item != 0) list_unlink_found(c, list, item, kMsgListTakeKey, kXportListTakeKey);
  list_unlock(c, list, kXportListTakeKey);
  ret_eax(c, item);
}

// The walk holds the mutex only at its start and end; a link or unlink meanwhile sets `changed`,
// which ends the walk at the next item boundary.
void xport_list_for_each(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t visitor = arg<1>(c);
  const uint32_t argument = arg<2>(c);
  list_lock(c, list, kXportListForEach);
  // The bit is cleared so that whatever sets it from here on belongs to this walk. The old state
  // is kept and put back at the end, so a walk nested inside another does not hide a change from
  // the outer one.
  const uint32_t remembered = guest_r32(list + kPacketListFlags) & kPacketListChanged;
  guest_w32(list + kPacketListFlags, guest_r32(list + kPacketListFlags) & ~kPacketListChanged);
  list_unlock(c, list, kXportListForEach);

  uint32_t visits = 0;
  uint32_t item = guest_r32(list + kPacketListHead);
  // A change made just after the unlock ends the walk before its first visit, and the answer is
  // then 0.
  if (item != 0 && !list_changed(list)) {
    for (;;) {
      // A visitor that answers 0 stops the walk through the same bit, so the list stays marked as
      // changed afterwards.
      if (list_visit(c, visitor, item, argument, kXportListForEach) == 0) list_set_changed(list);
      ++visits;
      // The visitor may alter the link, but the item's memory must still be readable when it
      // returns.
      item = list_link(item);  // read only after the visitor returned
      if (item == 0 || list_changed(list)) break;
      guest_loop_tick();
    }
  }

  list_lock(c, list, kXportListForEach);
  // A full walk answers -1, an interrupted one the number of visits. If the visitor answers 0 at
  // the second of three items the result is 2; at the third it is 3, not -1. An unchanged empty
  // list gives -1. The remembered bit is merged only afterwards, so an older change does not
  // affect the answer.
  const uint32_t result = list_changed(list) ? visits : 0xFFFFFFFF;
  guest_w32(list + kPacketListFlags, guest_r32(list + kPacketListFlags) | remembered);
  list_unlock(c, list, kXportListForEach);
  ret_eax(c, result);
}

void xport_list_for_each_locked(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t visitor = arg<1>(c);
  const uint32_t argument = arg<2>(c);
  list_lock(c, list, kXportListForEachLocked);
  // The called walk locks the same mutex again, so this relies on a mutex that its owning thread
  // can take twice. Holding it throughout keeps other threads' list operations out, while the
  // visitor itself can still change the list and end the walk.
  const uint32_t result = call_args(c, kXportListForEach, kXportListForEachLocked, {list, visitor, argument});
  list_unlock(c, list, kXportListForEachLocked);
  ret_eax(c, result);
}

// The context goes unused. Under this key a sorted list is in address order, and no two items
// share a key.
void sys_key_identity(GuestCpuState& c) { ret_eax(c, arg<0>(c)); }
