// Packet lists: set-up and teardown, the edge cases of each operation as a table, the visitor
// walk with its changed flag, the re-entrant lock, and the stop when a found item fails to
// unlink.
#include <algorithm>
#include <string>
#include <vector>

#include "host/win32/handles.h"
#include "tests/game/link/transport/list_fixture.h"

using namespace list_test;

namespace {

// The list is filled with 0xDEADBEEF first, so a field that reads 0 afterwards was written by the
// set-up and was not 0 by chance.
TEST_F(PacketListTest, InitialisationClearsTheListAndMakesItsMutex) {
  run_guest([&](GuestCpuState&) {
    for (uint32_t w = 0; w < kPacketListBytes; w += 4) guest_w32(kList + w, 0xDEADBEEF);
    init();
    EXPECT_EQ(guest_r32(kList + kPacketListCount), 0u);
    EXPECT_EQ(guest_r32(kList + kPacketListFlags), 0u);
    EXPECT_EQ(guest_r32(kList + kPacketListHead), 0u);
    EXPECT_EQ(guest_r32(kList + kPacketListTail), 0u);
    EXPECT_EQ(guest_r32(kList + kPacketListKeyRoutine), kKeyRoutine);
    EXPECT_EQ(guest_r32(kList + kPacketListKeyContext), kContext);
    // The handle is kept in a local so that its entry can be looked up again after the destroy,
    // whatever the list's own field holds by then.
    const uint32_t mutex = guest_r32(kList + kPacketListMutex);
    ASSERT_NE(emu_handle_entry(mutex), nullptr) << "a live mutex handle";
    op(kXportListDestroy, {kList});
    EXPECT_EQ(emu_handle_entry(mutex), nullptr) << "destroy closes the handle";
    EXPECT_EQ(guest_r32(kList + kPacketListKeyRoutine), kKeyRoutine) << "and leaves the other fields";
  });
}

// A key routine of 0 is replaced by kSysKeyIdentity, which makes an item's address its key. The
// items are numbers 5, 1 and 3, so by address the order is 1, 3, 5. Their stored keys 0, 9 and 7
// would give 5, 3, 1 instead, so the two orders cannot be confused.
TEST_F(PacketListTest, WithoutAKeyRoutineTheListOrdersByAddress) {
  run_guest([&](GuestCpuState&) {
    op(kXportListInit, {kList, 0, kContext});
    EXPECT_EQ(guest_r32(kList + kPacketListKeyRoutine), kSysKeyIdentity);
    const uint32_t a = make_item(5, 0), b = make_item(1, 9), d = make_item(3, 7);
    for (uint32_t item : {a, b, d}) op(kXportListInsertSorted, {kList, item});
    EXPECT_EQ(walk(), (std::vector<uint32_t>{b, d, a}));
    EXPECT_EQ(op(kXportListFirstKey, {kList}), b);
    EXPECT_EQ(op(kXportListFindKey, {kList, d}), d);
    EXPECT_EQ(key->calls.size(), 0u) << "the tests' key routine is not the list's";
  });
}

// One scripted case: items (index, key) made first, steps run in order, then the expected order,
// the last step's answer and the changed flag.
struct ListStep {
  uint32_t routine;
  uint32_t arg1;  // an item index (item_arg) or a plain value
  bool item_arg;
};
constexpr bool kItemArg = true;
constexpr bool kValueArg = false;
// A step with this expected answer skips the comparison, since whatever such a routine leaves in
// eax means nothing.
constexpr uint32_t kUnchecked = 0xDEAD0000;  // the routine has no result
struct ListCase {
  const char* name;
  std::vector<uint32_t> keys;  // item i gets keys[i]
  std::vector<ListStep> steps;
  std::vector<uint32_t> order;  // item indices from head to tail
  uint32_t answer;              // of the last step (an item index when answer_is_item)
  bool answer_is_item;
  int changed;  // -1 not checked; set false before the last step
};

// Several rules are easy to break here. A pop sets the changed flag even on an empty list, while a
// remove or take that finds nothing leaves it clear. The first key of an empty list is 0xFFFFFFFF,
// or 0 from the variant named for it. Item 0 is accepted and ignored by the pushes, the sorted
// insertion, the remove and the index lookup.
TEST_F(PacketListTest, EdgeCases) {
  // Keys 5, 3, 5 inserted in order give items 1, 2, 0: item 2 stops at the first key not below its
  // own, which puts it before item 0, and a search for 5 then meets item 2 first. Pushing back
  // ignores keys, so 1, 9, 4 stays unsorted; the index lookup for the item with key 4 meets 9 at
  // position 1 and gives up with 0xFFFFFFFF although the item is linked.
  const ListCase cases[] = {
      {"pop front of an empty list", {}, {{kXportListPopFront, 0, kValueArg}}, {}, 0, false, 1},
      {"pop back of an empty list", {}, {{kXportListPopBack, 0, kValueArg}}, {}, 0, false, 1},
      {"first key of an empty list", {}, {{kXportListFirstKey, 0, kValueArg}}, {}, 0xFFFFFFFF, false, 0},
      {"first key or zero of an empty list", {}, {{kXportListFirstKeyOrZero, 0, kValueArg}}, {}, 0, false, 0},
      {"keys compare unsigned", {0xFFFFFFFF, 1},
       {{kXportListInsertSorted, 0, kItemArg}, {kXportListInsertSorted, 1, kItemArg}, {kXportListFirstKey, 0, kValueArg}},
       {1, 0}, 1, false, 0},
      {"equal keys: the last inserted stands first", {5, 3, 5},
       {{kXportListInsertSorted, 0, kItemArg}, {kXportListInsertSorted, 1, kItemArg},
        {kXportListInsertSorted, 2, kItemArg}, {kXportListFindKey, 5, kValueArg}},
       {1, 2, 0}, 2, true, 0},
      {"take key takes the nearest of equal keys", {5, 3, 5},
       {{kXportListInsertSorted, 0, kItemArg}, {kXportListInsertSorted, 1, kItemArg},
        {kXportListInsertSorted, 2, kItemArg}, {kXportListTakeKey, 5, kValueArg}},
       {1, 0}, 2, true, 1},
      {"find key of a missing key between keys", {2, 6},
       {{kXportListInsertSorted, 0, kItemArg}, {kXportListInsertSorted, 1, kItemArg}, {kXportListFindKey, 4, kValueArg}},
       {0, 1}, 0, false, 0},
      {"item at count is none", {1, 2},
       {{kXportListPushBack, 0, kItemArg}, {kXportListPushBack, 1, kItemArg}, {kXportListItemAt, 2, kValueArg}},
       {0, 1}, 0, false, 0},
      {"item at 0 is the head", {1, 2},
       {{kXportListPushBack, 0, kItemArg}, {kXportListPushBack, 1, kItemArg}, {kXportListItemAt, 0, kValueArg}},
       {0, 1}, 0, true, 0},
      {"item at a negative position is none", {1, 2},
       {{kXportListPushBack, 0, kItemArg}, {kXportListPushBack, 1, kItemArg}, {kXportListItemAt, 0xFFFFFFFF, kValueArg}},
       {0, 1}, 0, false, 0},
      {"index of an unlinked item", {1, 2}, {{kXportListPushBack, 0, kItemArg}, {kXportListIndexOf, 1, kItemArg}},
       {0}, 0xFFFFFFFF, false, 0},
      {"index of the head", {1, 2},
       {{kXportListPushBack, 0, kItemArg}, {kXportListPushBack, 1, kItemArg}, {kXportListIndexOf, 0, kItemArg}},
       {0, 1}, 0, false, 0},
      {"index of an item behind a larger key", {1, 9, 4},
       {{kXportListPushBack, 0, kItemArg}, {kXportListPushBack, 1, kItemArg}, {kXportListPushBack, 2, kItemArg},
        {kXportListIndexOf, 2, kItemArg}},
       {0, 1, 2}, 0xFFFFFFFF, false, 0},
      {"index of item 0", {1}, {{kXportListPushBack, 0, kItemArg}, {kXportListIndexOf, 0, kValueArg}}, {0},
       0xFFFFFFFF, false, 0},
      {"push back then pop front on an empty list", {1},
       {{kXportListPushBack, 0, kItemArg}, {kXportListPopFront, 0, kValueArg}}, {}, 0, true, 1},
      {"remove of an item not in the list", {1, 2}, {{kXportListPushBack, 0, kItemArg}, {kXportListRemove, 1, kItemArg}},
       {0}, 0, false, 0},
      {"remove of item 0", {1}, {{kXportListPushBack, 0, kItemArg}, {kXportListRemove, 0, kValueArg}}, {0}, 0, false, 0},
      {"remove of the tail moves the tail back", {1, 2, 3},
       {{kXportListPushBack, 0, kItemArg}, {kXportListPushBack, 1, kItemArg}, {kXportListPushBack, 2, kItemArg},
        {kXportListRemove, 2, kItemArg}},
       {0, 1}, 1, false, 1},
      {"push of item 0 does nothing", {}, {{kXportListPushFront, 0, kValueArg}}, {}, kUnchecked, false, 0},
      {"sorted insertion of item 0 does nothing", {}, {{kXportListInsertSorted, 0, kValueArg}}, {}, kUnchecked, false, 0},
      {"pop back of two items finds the new tail", {1, 2},
       {{kXportListPushBack, 0, kItemArg}, {kXportListPushBack, 1, kItemArg}, {kXportListPopBack, 0, kValueArg}},
       {0}, 1, true, 1},
      {"take at beyond the end", {1}, {{kXportListPushBack, 0, kItemArg}, {kXportListTakeAt, 1, kValueArg}}, {0}, 0,
       false, 0},
      {"take match with no match", {1, 2},
       {{kXportListPushBack, 0, kItemArg}, {kXportListPushBack, 1, kItemArg}, {kXportListTakeMatch, 7, kValueArg}},
       {0, 1}, 0, false, 0},
  };
  run_guest([&](GuestCpuState&) {
    for (const ListCase& k : cases) {
      SCOPED_TRACE(k.name);
      // The same list and item addresses serve every case, so both are set up afresh: init empties
      // the list, and make_item clears the link word and writes the key.
      init();
      for (uint32_t i = 0; i < k.keys.size(); ++i) make_item(i, k.keys[i]);
      uint32_t answer = 0;
      for (size_t s = 0; s < k.steps.size(); ++s) {
        const ListStep& st = k.steps[s];
        // An item argument is an index and becomes an address here. A plain 0 stays 0, which is
        // how a case passes item 0 in the sense of no item; item index 0 is a real item at kItems.
        const uint32_t value = st.item_arg ? item_address(st.arg1) : st.arg1;
        // The steps that build the list set the flag too. Clearing it just before the last step
        // makes the final check speak for that step alone.
        if (s + 1 == k.steps.size()) set_changed(false);
        // The match routine takes the predicate's address between the list and the value. The
        // other routines get the list and the value, and those that need only the list are handed
        // a second argument they have no use for.
        if (st.routine == kXportListTakeMatch) {
          answer = op(st.routine, {kList, kPredicate, value});
        } else {
          answer = op(st.routine, {kList, value});
        }
      }
      std::vector<uint32_t> order;
      for (uint32_t i : k.order) order.push_back(item_address(i));
      EXPECT_EQ(walk(), order);
      // The walk follows links from the head and reads neither the count nor the tail, so both
      // need their own check. A stale tail would otherwise show up only at a later push to the
      // back.
      EXPECT_EQ(guest_r32(kList + kPacketListCount), order.size());
      EXPECT_EQ(guest_r32(kList + kPacketListTail), order.empty() ? 0 : order.back());
      if (k.answer != kUnchecked) {
        EXPECT_EQ(answer, k.answer_is_item ? item_address(k.answer) : k.answer);
      }
      if (k.changed >= 0) {
        EXPECT_EQ(changed(), k.changed == 1);
      }
      // Items missing from the expected order were either taken out by a step or never linked. In
      // both cases the link word must be 0.
      for (uint32_t i = 0; i < k.keys.size(); ++i) {
        if (std::find(order.begin(), order.end(), item_address(i)) == order.end()) {
          EXPECT_EQ(guest_r32(item_address(i)), 0u) << "unlinked item " << i << " has no link";
        }
      }
    }
  });
}

// The walk with a visitor: the calls made, the answer and the changed flag left behind.
struct WalkCase {
  const char* name;
  uint32_t items;
  bool changed_before;
  int zero_at;        // the visit (0-based) that answers 0; -1 none
  int unlink_at;      // the visit that unlinks its own item; -1 none
  int push_at;        // the visit that pushes a further item; -1 none
  // The answer is the 1-based number of the visit that ended the walk, or 0xFFFFFFFF when the walk
  // reached the end. A walk ended at its second visit gives 2 calls and the answer 2.
  uint32_t calls;
  uint32_t answer;
  bool changed_after;
};

// The walk has to tell a change made during it from one made before: a flag set beforehand neither
// ends the walk nor gets lost. A walk that ends early leaves the flag set, even when the visitor
// only answered 0 and changed nothing.
TEST_F(PacketListTest, WalkWithAVisitor) {
  const WalkCase cases[] = {
      {"empty list", 0, false, -1, -1, -1, 0, 0xFFFFFFFF, false},
      {"empty list keeps a changed flag", 0, true, -1, -1, -1, 0, 0xFFFFFFFF, true},
      {"visitor answers 0 on the second", 3, false, 1, -1, -1, 2, 2, true},
      {"visitor never answers 0", 3, false, -1, -1, -1, 3, 0xFFFFFFFF, false},
      {"visitor never answers 0, flag set before", 3, true, -1, -1, -1, 3, 0xFFFFFFFF, true},
      {"visitor unlinks its own item", 3, false, -1, 0, -1, 1, 1, true},
      {"a change during the walk ends it", 3, false, -1, -1, 1, 2, 2, true},
  };
  run_guest([&](GuestCpuState&) {
    for (const WalkCase& k : cases) {
      SCOPED_TRACE(k.name);
      init();
      for (uint32_t i = 0; i < k.items; ++i) op(kXportListPushBack, {kList, make_item(i, i)});
      // This has to follow the pushes, which set the flag themselves and would spoil the cases
      // that start with it clear.
      set_changed(k.changed_before);
      visitor->calls.clear();
      int visit_number = 0;
      // The fixture's visitor routine calls through this member. The closure holds references to
      // this pass's locals, so it is assigned anew for each case before the walk starts.
      visit = [&](uint32_t item, uint32_t argument) -> uint32_t {
        EXPECT_EQ(argument, 0x1234u);
        const int n = visit_number++;
        if (n == k.unlink_at) {
          // The visitor still answers 1 after unlinking, so what ends the walk here is the change
          // to the list and not the answer.
          EXPECT_EQ(op(kXportListRemove, {kList, item}), 1u);
        }
        // Item 20 lies outside the items linked at the start, so making it does not overwrite a
        // linked one. It goes in at the head, before the item being visited.
        if (n == k.push_at) op(kXportListPushFront, {kList, make_item(20, 0)});
        return n == k.zero_at ? 0 : 1;
      };
      EXPECT_EQ(op(kXportListForEach, {kList, kVisitor, 0x1234}), k.answer);
      EXPECT_EQ(visitor->calls.size(), k.calls);
      EXPECT_EQ(changed(), k.changed_after);
      for (uint32_t i = 0; i < visitor->calls.size() && i < k.items; ++i) {
        EXPECT_EQ(visitor->calls[i].stack[0], item_address(i)) << "visits go from the head";
      }
    }
  });
}

// The walk keeps the list's mutex while it calls the visitor, and the visitor's own list calls
// take that mutex again on the same thread. A lock that could not be re-entered would leave the
// thread waiting for itself.
TEST_F(PacketListTest, TheLockedWalkLetsItsVisitorUseTheSameList) {
  run_guest([&](GuestCpuState&) {
    init();
    for (uint32_t i = 0; i < 3; ++i) op(kXportListPushBack, {kList, make_item(i, 10 + i)});
    std::vector<uint32_t> seen;
    visit = [&](uint32_t item, uint32_t) -> uint32_t {
      seen.push_back(op(kXportListIndexOf, {kList, item}));  // takes the mutex the walk holds
      seen.push_back(op(kXportListFirstKey, {kList}));
      return 1;
    };
    EXPECT_EQ(op(kXportListForEachLocked, {kList, kVisitor, 0}), 0xFFFFFFFFu);
    // Each visit adds the item's index and then the first key: 0, 1, 2 for the indices, with the
    // head's key 10 after each. These calls only read, so the walk runs to its end.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 10, 1, 10, 2, 10}));
    // The mutex is free again: another guest thread takes it at once.
    const uint32_t mutex = guest_r32(kList + kPacketListMutex);
    EXPECT_EQ(call_args(*guest_running, kThreadTryLockMutex, kCaller, {mutex}), 1u);
    call_args(*guest_running, kThreadUnlockMutex, kCaller, {mutex});
  });
}

// The arguments are the list, the address of a link word and a number of further steps. Item 1's
// link leads to item 2 with 0 steps to go, so item 2 is what the routine tries to unlink from
// kList, which holds only item 0.
TEST_F(PacketListTest, TakeAfterFromAnotherListsItemStopsWithItsMessage) {
  run_guest([&](GuestCpuState&) {
    init();
    init(kOtherList);
    op(kXportListPushBack, {kList, make_item(0, 1)});
    op(kXportListPushBack, {kOtherList, make_item(1, 1)});
    op(kXportListPushBack, {kOtherList, make_item(2, 1)});
    char want[kStandInTextBytes];
    // The expected text is read from guest memory at the message's address, so the check compares
    // with what is placed there and not with a copy in the test.
    guest_string_read(kMsgListTakeAfter, want, sizeof want);
    // Found by following the other list's links, then not in this list: the take cannot unlink.
    EXPECT_EQ(fatal_message_of([&] { op(kXportListTakeAfter, {kList, item_address(1), 0}); }), std::string(want));
    // The failed take must leave the list it strayed into whole, with both items still linked in
    // order.
    EXPECT_EQ(walk(kOtherList), (std::vector<uint32_t>{item_address(1), item_address(2)}));
  });
}

}  // namespace
