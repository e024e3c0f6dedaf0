// The control block: set-up and the reader's start, the request slots and queue, the reset
// routines, and the stop.
#include <string>
#include <vector>

#include "tests/game/lib/file/stream/stream_fixture.h"

namespace stream_test {
namespace {

// Calls the stream's control routines by address in guest memory and reads the control block back
// to see what each one changed. Request slots move between two linked lists in that block: a
// request takes a slot from the head of the free list and joins the end of the queue, and the
// reader thread or a reset gives it back. A start flag also sets the command word to 15, which
// sends the reader to the queue. The tests run their calls inside run, start the reader first, and
// look at queue and state before or after the reader has had its turn. The block's address s
// doubles as the stream handle, and s + 0x80 identifies the reader thread.
class StreamControlTest : public StreamTest {
 protected:
  // Follows the links from the queue head until a zero link. The cap of 16 is twice the eight
  // slots, so links that form a loop give a wrong size and a failed check instead of a hang.
  static std::vector<uint32_t> queue_of(uint32_t stream) {
    std::vector<uint32_t> v;
    for (uint32_t p = field(stream, kStreamQueueHead); p != 0 && v.size() < 16; p = guest_r32(p + kRequestNext)) {
      v.push_back(p);
    }
    return v;
  }
  // Keeps the list's own order, because the tests compare which slot will be handed out next, not
  // just how many are free.
  static std::vector<uint32_t> free_of(uint32_t stream) {
    std::vector<uint32_t> v;
    for (uint32_t p = field(stream, kStreamFreeList); p != 0 && v.size() < 16; p = guest_r32(p + kRequestNext)) {
      v.push_back(p);
    }
    return v;
  }
  // The slots are an array inside the control block, so a slot's address follows from its index;
  // valid indexes are 0 to 7.
  static uint32_t slot(uint32_t stream, uint32_t i) { return stream + kStreamSlots + i * kRequestBytes; }
  // Kind and value are read as signed words, so a stored 0xFFFFFFF0 compares as -16.
  static int32_t kind_of(uint32_t s) { return static_cast<int32_t>(guest_r32(s + kRequestKind)); }
  static int32_t value_of(uint32_t s) { return static_cast<int32_t>(guest_r32(s + kRequestValue)); }

  // Calls a stream routine and checks that it kept ebx, esi, edi, ebp and the stack.
  uint32_t lib(uint32_t address, std::initializer_list<uint32_t> args) {
    // Each register gets its own mark before the call, so one that is lost or swapped with another
    // shows up. ecx and edx are left out because routines may change them: the take routine
    // answers in edx.
    GuestCpuState& c = *guest_running;
    c.ebx = 0xB0B0B0B0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xBEBEBEBE;
    const uint32_t esp = c.esp;
    const uint32_t eax = call_routine(address, args);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u);
    EXPECT_EQ(c.ebp, 0xBEBEBEBEu);
    return eax;
  }
};

TEST_F(StreamControlTest, StartReaderAllocatesTheBlockSetsUpTheControlBlockAndStartsTheReader) {
  run([&](GuestCpuState&) {
    const uint32_t s = lib(kStreamStartReader, {900000, 8192, 32});
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0].address, s);
    EXPECT_EQ(allocations[0].name, kStreamBlockName);
    // The control block takes 0x590 = 1424 bytes in front of the ring, so a ring of 900000 bytes
    // needs an allocation of 901424.
    EXPECT_EQ(allocations[0].size, 900000u + 0x590u);
    EXPECT_EQ(allocations[0].flags, 32u);
    EXPECT_EQ(guest_r32(kStreamPointer), s);
    EXPECT_EQ(guest_r32(kStreamCursor), s);
    const uint32_t start = s + 0x590;
    // An empty ring has all its positions at its start, directly behind the control block.
    for (uint32_t f : {kRingStart, kRingWrite, kRingCommitted, kRingRead, kRingReclaim}) EXPECT_EQ(field(s, f), start);
    EXPECT_EQ(field(s, kRingEnd), s + 900000 + 0x590);
    EXPECT_EQ(field(s, kRingSize), 900000u);
    EXPECT_EQ(field(s, kRingReadSize), 8192u);
    EXPECT_EQ(field(s, kStreamBadBlockFlag), 1u);
    EXPECT_EQ(state_of(s), kStreamStateTake);
    for (uint32_t f : {kStreamFile, kStreamCommand, kRingUnused24, kStreamUnused2C, kStreamUnused30, kStreamUnused34,
                       kRingNext, kStreamQueueHead, kStreamQueueTail}) {
      EXPECT_EQ(field(s, f), 0u) << f;
    }
    // Set-up links the slots in address order, so the first request gets slot 0, and the last slot
    // ends the list with a zero link.
    std::vector<uint32_t> all;
    for (uint32_t i = 0; i < 8; ++i) all.push_back(slot(s, i));
    EXPECT_EQ(free_of(s), all);
    EXPECT_EQ(guest_r32(slot(s, 7) + kRequestNext), 0u);

    ASSERT_EQ(thread_create->calls.size(), 1u);
    // The third argument, 2, is the priority the thread is found to have below; the last one is
    // the thread's record inside the control block, the key into threads.
    EXPECT_EQ(thread_create->calls[0].stack, (std::vector<uint32_t>{kStreamThread, 0, 2, 0xFFFFFFFF, s + 0x80}));
    EXPECT_NE(field(s, kStreamStartEvent), 0u);
    EXPECT_NE(field(s, kRingMutex), 0u);
    EXPECT_NE(field(s, kStreamWakeEvent), 0u) << "init returned only after the reader made its wake event";
    EXPECT_EQ(guest_thread_priority(threads[s + 0x80]), 2);
    EXPECT_FALSE(guest_thread_exited(threads[s + 0x80]));
    // The reader sits in state 7 on its wake event: waking it with an empty queue changes nothing.
    lib(kStreamNextChunk, {s});
    pump();
    EXPECT_EQ(state_of(s), kStreamStateTake);
    EXPECT_TRUE(file_open->calls.empty());
  });
}

// One way to set up a stream. allocates tells whether the routine gets its own block or is given
// memory by the caller, which changes what the size argument covers; flag is the value expected in
// the bad block field.
struct InitCase {
  const char* name;
  uint32_t entry;
  bool allocates;
  uint32_t flag;
};

TEST_F(StreamControlTest, InitAndCreateVariantsPassTheirBadBlockFlag) {
  const InitCase cases[] = {
      {"init_tolerant", kStreamInitTolerant, false, 0}, {"init_strict", kStreamInitStrict, false, 1},
      {"create_tolerant", kStreamCreateTolerant, true, 0}, {"start_reader", kStreamStartReader, true, 1},
      {"create flag 5", kStreamCreate, true, 5},
  };
  for (const InitCase& k : cases) {
    SCOPED_TRACE(k.name);
    // Each row gets a fresh fixture, since the checks count allocations from zero. Ending on SetUp
    // leaves the last row's fixture for the framework's own TearDown.
    TearDown();
    SetUp();
    run([&](GuestCpuState&) {
      constexpr uint32_t kCallerMemory = 0x05800000;
      uint32_t s;
      if (k.allocates) {
        // The general create routine takes the flag as a fourth argument and stores it as given,
        // here 5; the other two creating routines supply their own 0 or 1.
        s = k.entry == kStreamCreate ? lib(k.entry, {20000, 2048, 0, k.flag}) : lib(k.entry, {20000, 2048, 0});
        ASSERT_EQ(allocations.size(), 1u);
        EXPECT_EQ(s, allocations[0].address);
        EXPECT_EQ(field(s, kRingEnd), s + 20000 + 0x590);
      } else {
        s = lib(k.entry, {kCallerMemory, 20000, 2048});
        EXPECT_EQ(s, kCallerMemory);
        EXPECT_TRUE(allocations.empty());
        // With caller memory the size covers the control block too: of 20000 bytes 1424 go to the
        // block, which leaves a ring of 18576. When the routine allocates, the ring gets the full
        // 20000.
        EXPECT_EQ(field(s, kRingEnd), s + 20000);
        EXPECT_EQ(field(s, kRingSize), 20000u - 0x590u);
      }
      EXPECT_EQ(field(s, kStreamBadBlockFlag), k.flag);
      EXPECT_EQ(field(s, kRingReadSize), 2048u);
    });
  }
}

TEST_F(StreamControlTest, ReaderThatCannotBeMadeIsFatal) {
  thread_create_succeeds = false;
  const std::string message = fatal_message_of([&] { run([&](GuestCpuState&) { start_reader(100000, 2048); }); });
  EXPECT_EQ(message, kTextThreadFailed);
  ASSERT_EQ(fatals.size(), 1u);
  // The stop is raised on the thread that called the set-up, as there is no reader to raise it.
  EXPECT_FALSE(fatals[0].on_reader);
}

TEST_F(StreamControlTest, InitWhoseFatalStopReturnsDoesNotWaitForAReaderThatDoesNotExist) {
  thread_create_succeeds = false;
  // The fatal routine now records its message and returns, so the code behind the stop runs as
  // well.
  contract_answer(*diag_fatal, kDiagFatalContract, [this](GuestCpuState& c) { fatals.push_back({read_text(arg<0>(c)), 0, 0, false}); });
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(100000, 2048);
    EXPECT_EQ(s, allocations.at(0).address);
    // With no reader nobody would signal the start event, so a wait here would never end; the
    // set-up has to skip it and still answer the block's address.
    EXPECT_TRUE(wait_event->calls.empty());
  });
  EXPECT_EQ(fatals.size(), 1u);
}

TEST_F(StreamControlTest, QueueRequestFillsASlotAppendsItSetsTheServeCommandAndWakesTheReader) {
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(100000, 2048);
    // Setting up the stream may already have set events, so the wake-ups are counted from here.
    const size_t sets_before = set_event->calls.size();
    const uint32_t name_a = text("music\\race1.str");
    // The arguments are stream, name, kind, value and start flag.
    lib(kStreamQueueRequest, {s, name_a, 17, 0x1234, 0});
    EXPECT_EQ(field(s, kStreamCommand), 0u) << "no start flag, no command";
    lib(kStreamQueueRequest, {s, text("second"), 5, 0xFFFFFFF0u, 1});
    EXPECT_EQ(field(s, kStreamCommand), 15u);
    ASSERT_EQ(set_event->calls.size(), sets_before + 2) << "every request wakes the reader";
    EXPECT_EQ(set_event->calls.back().stack[0], s + 0x80);
    EXPECT_EQ(set_event->calls.back().stack[1], field(s, kStreamWakeEvent));
    const std::vector<uint32_t> q = queue_of(s);
    ASSERT_EQ(q.size(), 2u);
    // Slots leave the free list from its head, so the first request sits in slot 0 and the second
    // in slot 1, and the tail must follow to the newest one.
    EXPECT_EQ(q[0], slot(s, 0));
    EXPECT_EQ(q[1], slot(s, 1));
    EXPECT_EQ(field(s, kStreamQueueTail), slot(s, 1));
    EXPECT_EQ(read_text(q[0]), "music\\race1.str");
    EXPECT_EQ(kind_of(q[0]), 17);
    EXPECT_EQ(value_of(q[0]), 0x1234);
    EXPECT_EQ(kind_of(q[1]), 5);
    EXPECT_EQ(value_of(q[1]), -16);
    EXPECT_EQ(guest_r32(q[1] + kRequestNext), 0u);
    EXPECT_EQ(free_of(s).size(), 6u);
    EXPECT_EQ(state_of(s), kStreamStateTake) << "the reader has not looked yet";
    const HandleEntry* mutex = emu_handle_entry(field(s, kRingMutex));
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(mutex->owner, nullptr) << "the mutex was released";
  });
}

// One short form of the queue routine. takes_name decides whether its second argument is a text
// address or a number; kind and start are what the routine must fill in by itself.
struct WrapperCase {
  const char* name;
  uint32_t entry;
  bool takes_name;
  int32_t kind;
  bool start;
};

TEST_F(StreamControlTest, RequestWrappersQueueTheirKindValueNameAndStartFlag) {
  const WrapperCase cases[] = {
      {"queue_file", kStreamQueueFile, true, 1, true},
      {"append_file", kStreamAppendFile, true, 17, false},
      {"queue_seek", kStreamQueueSeek, false, 2, true},
      {"append_seek", kStreamAppendSeek, false, 16, false},
  };
  for (const WrapperCase& k : cases) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    run([&](GuestCpuState&) {
      const uint32_t s = start_reader(100000, 2048);
      lib(k.entry, {s, k.takes_name ? text("movies\\intro.tgv") : 4096u});
      const std::vector<uint32_t> q = queue_of(s);
      ASSERT_EQ(q.size(), 1u);
      EXPECT_EQ(kind_of(q[0]), k.kind);
      // A file request stores its name and the value 0; a seek request stores its number as the
      // value and a fixed text as its name.
      EXPECT_EQ(value_of(q[0]), k.takes_name ? 0 : 4096);
      EXPECT_EQ(read_text(q[0]), k.takes_name ? "movies\\intro.tgv" : kTextSeekName);
      EXPECT_EQ(field(s, kStreamCommand), k.start ? 15u : 0u);
    });
  }
}

TEST_F(StreamControlTest, LongNameIsCutTo142Characters) {
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(100000, 2048);
    std::string name;
    for (int i = 0; i < 150; ++i) name.push_back(static_cast<char>('a' + i % 26));
    // A slot filled with marks first, so the cut is visible.
    for (uint32_t i = 0; i < kRequestBytes; ++i) guest_w8(slot(s, 0) + i, 0x5A);
    // The marks also overwrote the link of this slot, which heads the free list. Without restoring
    // it, taking the slot would make 0x5A5A5A5A the next free slot.
    guest_w32(slot(s, 0) + kRequestNext, slot(s, 1));
    lib(kStreamQueueRequest, {s, text(name), 1, 0, 0});
    EXPECT_EQ(read_text(slot(s, 0)), name.substr(0, 142));
    // Of the 150 characters 0 to 141 are kept and byte 142 is the terminator. The marks would show
    // here if the zero were not written.
    EXPECT_EQ(guest_r8(slot(s, 0) + 142), 0u);
  });
}

TEST_F(StreamControlTest, PendingStopCommandStaysWhenARequestArrives) {
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(100000, 2048);
    // Command 8 is the pending stop. The seek request below carries the start flag, which would
    // otherwise put 15 here and lose the stop.
    guest_w32(s + kStreamCommand, 8);
    lib(kStreamQueueSeek, {s, 0});
    EXPECT_EQ(field(s, kStreamCommand), 8u);
    // The reader stops at its next wake-up; the request is never served.
    lib(kStreamNextChunk, {s});
    pump();
    EXPECT_TRUE(guest_thread_exited(threads[s + 0x80]));
    // The request is still in the queue, so the reader left without taking it.
    EXPECT_EQ(queue_of(s).size(), 1u);
    EXPECT_TRUE(file_seek->calls.empty());
  });
}

TEST_F(StreamControlTest, NinthRequestIsFatal) {
  const std::string message = fatal_message_of([&] {
    run([&](GuestCpuState&) {
      const uint32_t s = start_reader(100000, 2048);
      // Appended requests carry no start flag, so the command stays 0 and the eight slots stay in
      // the queue, which leaves the free list empty for the ninth.
      for (int i = 0; i < 8; ++i) lib(kStreamAppendSeek, {s, static_cast<uint32_t>(i)});
      EXPECT_TRUE(free_of(s).empty());
      lib(kStreamAppendSeek, {s, 9});
    });
  });
  EXPECT_EQ(message, kTextNoSlot);
}

TEST_F(StreamControlTest, RequestWhoseNoSlotStopReturnsQueuesNothing) {
  contract_answer(*diag_fatal, kDiagFatalContract, [this](GuestCpuState& c) { fatals.push_back({read_text(arg<0>(c)), 0, 0, false}); });
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(100000, 2048);
    for (int i = 0; i < 8; ++i) lib(kStreamAppendSeek, {s, static_cast<uint32_t>(i)});
    // This form has the start flag, so a command still at 0 shows that the routine gave up before
    // setting it.
    lib(kStreamQueueSeek, {s, 9});
    EXPECT_EQ(queue_of(s).size(), 8u);
    EXPECT_EQ(field(s, kStreamCommand), 0u);
    // The way out without a slot must release the mutex too, or the next thread to lock it would
    // wait forever.
    EXPECT_EQ(emu_handle_entry(field(s, kRingMutex))->owner, nullptr);
  });
  ASSERT_EQ(fatals.size(), 1u);
  EXPECT_EQ(fatals[0].message, kTextNoSlot);
}

TEST_F(StreamControlTest, TakeRequestAnswersTheSlotAndTheControlBlock) {
  run([&](GuestCpuState& c) {
    const uint32_t s = start_reader(100000, 2048);
    guest_w32(slot(s, 0) + kRequestNext, slot(s, 1));
    // A mark in ecx shows that this routine leaves it alone; the slot comes back in eax and the
    // control block in edx.
    c.ecx = 0xCCCC;
    EXPECT_EQ(lib(kStreamTakeRequest, {}), slot(s, 0));
    EXPECT_EQ(c.edx, s);
    EXPECT_EQ(c.ecx, 0xCCCCu);
    // The link of a taken slot is cleared, so it can be appended as the last entry without
    // dragging the rest of the free list into the queue.
    EXPECT_EQ(guest_r32(slot(s, 0) + kRequestNext), 0u);
    EXPECT_EQ(field(s, kStreamFreeList), slot(s, 1));
  });
}

TEST_F(StreamControlTest, ResetRoutinesReplaceTheQueueAndGiveItsSlotsBack) {
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(100000, 2048);
    lib(kStreamAppendFile, {s, text("a")});
    lib(kStreamAppendFile, {s, text("b")});
    lib(kStreamAppendSeek, {s, 77});
    EXPECT_EQ(free_of(s).size(), 5u);
    lib(kStreamResetFile, {s, text("c")});
    std::vector<uint32_t> q = queue_of(s);
    ASSERT_EQ(q.size(), 1u);
    // The three requests hold slots 0 to 2. Getting slot 3 shows that the reset takes its new slot
    // before it gives the old ones back; the other way round it would be slot 2.
    EXPECT_EQ(q[0], slot(s, 3));
    EXPECT_EQ(field(s, kStreamQueueTail), q[0]);
    EXPECT_EQ(kind_of(q[0]), 13);
    EXPECT_EQ(value_of(q[0]), 0);
    EXPECT_EQ(read_text(q[0]), "c");
    EXPECT_EQ(field(s, kStreamCommand), 15u);
    // The three old slots went back, each pushed in queue order.
    EXPECT_EQ(free_of(s), (std::vector<uint32_t>{slot(s, 2), slot(s, 1), slot(s, 0), slot(s, 4), slot(s, 5),
                                                  slot(s, 6), slot(s, 7)}));

    guest_w32(s + kStreamCommand, 8);
    // Slot 2 was given back last and heads the free list, so the next reset gets it. The text
    // written here shows whether a seek reset touches the name.
    write_text(slot(s, 2), "old text");
    lib(kStreamResetSeek, {s, 500});
    q = queue_of(s);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0], slot(s, 2));
    EXPECT_EQ(kind_of(q[0]), 11);
    EXPECT_EQ(value_of(q[0]), 500);
    EXPECT_EQ(read_text(q[0]), "old text") << "the slot keeps its old text";
    EXPECT_EQ(field(s, kStreamCommand), 8u) << "a pending stop stays";
    // The slot of the replaced request, slot 3, is free again, so one of the eight is in use.
    EXPECT_EQ(free_of(s).size(), 7u);
  });
}

TEST_F(StreamControlTest, ShutdownStopsTheReaderOnlyForTheStream) {
  add_file("a.str", make_file({{kMusic, 100}, {kMusic, 200}}));
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(100000, 2048);
    // Neither an address inside the block nor zero is the stream's handle, so both calls must
    // leave the reader running.
    lib(kStreamShutdown, {s + 4});
    lib(kStreamShutdown, {0});
    EXPECT_FALSE(guest_thread_exited(threads[s + 0x80]));
    EXPECT_TRUE(thread_terminate->calls.empty());

    queue_file(s, "a.str");
    // Once a chunk has arrived the file is open, so the stop has a file to close.
    ASSERT_NE(next_wait(s), 0u);
    // The handles are noted before the stop, so they can be looked up in the handle table
    // afterwards; a null entry there means closed.
    const uint32_t start_event = field(s, kStreamStartEvent);
    const uint32_t wake_event = field(s, kStreamWakeEvent);
    const uint32_t mutex = field(s, kRingMutex);
    lib(kStreamShutdown, {s});
    EXPECT_TRUE(guest_thread_exited(threads[s + 0x80]));
    EXPECT_EQ(field(s, kStreamFile), 0u);
    ASSERT_EQ(file_close->calls.size(), 1u);
    EXPECT_EQ(file_close->calls[0].stack[0], kHandleBase);
    EXPECT_EQ(emu_handle_entry(start_event), nullptr);
    EXPECT_EQ(emu_handle_entry(wake_event), nullptr) << "the reader closed its wake event";
    EXPECT_EQ(emu_handle_entry(mutex), nullptr);
    ASSERT_EQ(thread_terminate->calls.size(), 1u);
    EXPECT_EQ(thread_terminate->calls[0].stack[0], s + 0x80);
    EXPECT_TRUE(mem_free->calls.empty()) << "shutdown frees nothing";
    EXPECT_EQ(guest_r32(kStreamPointer), s) << "the stream pointer stays";
  });
}

TEST_F(StreamControlTest, RequestOfAKindWithoutHandlerLeavesTheReaderIdleUntilACommand) {
  add_file("a.str", make_file({{kMusic, 100}}));
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(100000, 2048);
    lib(kStreamQueueRequest, {s, text("x"), 5, 0, 1});
    // Kind 5 becomes the reader's state and nothing leads out of it, so repeated looks by the
    // consumer find no chunk and do not move it.
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(next(s), 0u);
      pump();
    }
    EXPECT_EQ(state_of(s), 5);
    EXPECT_EQ(free_of(s).size(), 8u) << "its slot went back at once";
    // The new file request sets the command again, and that brings the reader out of state 5.
    queue_file(s, "a.str");
    const uint32_t chunk = next_wait(s);
    ASSERT_NE(chunk, 0u);
    EXPECT_EQ(guest_r32(chunk), kMusic);
    call_routine(kStreamCloseChannel, {s});
    EXPECT_TRUE(guest_thread_exited(threads[s + 0x80]));
  });
}

// The reader sleeps on its wake event in every idle state; a request made then is served with no
// consumer call in between: after the request the reader runs on its own and the first look at
// the ring finds the file's chunk.
TEST_F(StreamControlTest, ARequestMadeWhileTheReaderIdlesIsServedWithoutAFurtherCall) {
  add_file("a.str", make_file({{kMusic, 100}}));
  struct Idle {
    const char* how;
    int32_t kind;  // a request of a kind without handler leaves the reader idle in that state
  };
  const Idle cases[] = {
      {"waiting for a request", 0}, {"state 4", 4},   {"state 5", 5},   {"state 6", 6},
      {"state 9", 9},               {"state 10", 10}, {"state 12", 12}, {"state 15", 15},
  };
  run([&](GuestCpuState&) {
    // The rows share one run, so each closes its stream at the end before the next row starts
    // another reader.
    for (const Idle& idle : cases) {
      SCOPED_TRACE(idle.how);
      const uint32_t s = start_reader(100000, 2048);
      if (idle.kind != 0) lib(kStreamQueueRequest, {s, text("x"), static_cast<uint32_t>(idle.kind), 0, 1});
      pump(5);
      // The kind taken from the queue becomes the state, so kind 9 must show as state 9. Row 0
      // makes no request and stays in the take state.
      EXPECT_EQ(state_of(s), idle.kind != 0 ? idle.kind : kStreamStateTake);
      // The first round starts from the row's idle state with a queued file; the second starts
      // after that file has ended and uses the reset routine.
      for (bool reset : {false, true}) {
        if (reset) {
          call_routine(kStreamResetFile, {s, text("a.str")});
        } else {
          queue_file(s, "a.str");
        }
        pump(5);
        // A single look without waiting: the chunk must already be there, or the request did not
        // wake the reader by itself.
        const uint32_t chunk = next(s);
        ASSERT_NE(chunk, 0u) << (reset ? "reset" : "queued") << ": the reader was not woken by the request";
        EXPECT_EQ(guest_r32(chunk), kMusic);
        release(s, chunk);
        // The file ends; the reader goes back to waiting for a request.
        next(s);
        pump(5);
      }
      call_routine(kStreamCloseChannel, {s});
    }
  });
}

TEST_F(StreamControlTest, OpenRequestGivenUpBeforeItsOpenGivesItsSlotBack) {
  add_file("a.str", make_file({{kMusic, 100}}));
  add_file("b.str", make_file({{kMusic, 300}}, 2));
  uint32_t s = 0;
  uint32_t b_name = 0;
  bool injected = false;
  // Right after the reader has taken the open request of a.str, a second open request with the
  // start flag arrives, before the open of the first one has run.
  contract_answer(*unlock_mutex, kThreadUnlockMutexContract, [&](GuestCpuState& c) {
    // The replaced routine still does its real work first, so the mutex is free when the second
    // request wants it.
    c.eax = kcall(c, ReleaseMutex, {arg<0>(c)});
    // s stays 0 until the set-up has returned, so unlocks during set-up pass through. After that
    // the reader's own unlock counts, at the moment its state says open but the file is not open
    // yet.
    if (!injected && s != 0 && guest_current_thread() != main_thread && state_of(s) == kStreamStateOpen) {
      // Set before the nested call, so that an unlock made inside it cannot queue b.str again.
      injected = true;
      call_args(c, kStreamQueueFile, kKitEntryAddress, {s, b_name});
    }
  });
  run([&](GuestCpuState&) {
    s = start_reader(100000, 2048);
    b_name = text("b.str");
    lib(kStreamQueueFile, {s, text("a.str")});
    const uint32_t chunk = next_wait(s);
    ASSERT_NE(chunk, 0u);
    // The chunk sizes tell the files apart: 100 in a.str, 300 in b.str.
    EXPECT_EQ(guest_r32(chunk + 4), 300u) << "the second file is read";
    EXPECT_TRUE(injected);
    std::vector<std::string> opened;
    for (const FakeCall& k : file_open->calls) opened.push_back(read_text(k.stack[0]));
    // a.str was given up before its open, so it must not appear here at all.
    EXPECT_EQ(opened, (std::vector<std::string>{"b.str"}));
    EXPECT_EQ(free_of(s).size(), 8u) << "no slot is lost";
  });
}

TEST_F(StreamControlTest, SeekRequestOnAChannelHandleStaysInThatChannelsHeader) {
  run([&](GuestCpuState&) {
    const uint32_t s = start_reader(100000, 2048);
    const uint32_t ch = open_channel(10000);
    // The same routine gets a channel handle instead of the stream's, so queue and command are
    // written in the channel's header while the slot still comes from the shared free list.
    lib(kStreamQueueSeek, {ch, 64});
    EXPECT_TRUE(queue_of(s).empty()) << "the reader's queue is the stream's";
    EXPECT_EQ(field(s, kStreamCommand), 0u);
    const std::vector<uint32_t> q = queue_of(ch);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0], slot(s, 0)) << "the slot comes from the stream's free list";
    EXPECT_EQ(value_of(q[0]), 64);
    EXPECT_EQ(field(ch, kStreamCommand), 15u);
    EXPECT_EQ(free_of(s).size(), 7u);
    EXPECT_TRUE(guards_intact());
  });
}

}  // namespace
}  // namespace stream_test
