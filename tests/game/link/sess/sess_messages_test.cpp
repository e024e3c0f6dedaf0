// Session messages: identifiers, the description's bytes, requests and their resends, the
// deadline, and what the state machine does with hostile, short and unknown messages.
#include <cctype>
#include <cstring>

#include "tests/game/link/sess/sess_fixture.h"

namespace sess_test {
namespace {

// Adds one helper to the shared fixture, for calling the request routine, which takes four
// arguments through registers and two more on the guest stack.
class SessMessagesTest : public SessTest {
 protected:
  // sess_request with its two stack words (length, time-out).
  void request(uint32_t session, uint32_t req, uint32_t kind, uint32_t body, uint32_t length, uint32_t timeout) {
    GuestCpuState& c = *guest_running;
    // The time-out is pushed first so that the length ends up at the lower address, as the first
    // stack word the routine sees.
    push(c, timeout);
    push(c, length);
    const uint32_t esp = c.esp;
    reg(kSessRequest, session, req, kind, body);
    EXPECT_EQ(c.esp, esp);
    // The check above demands that the routine returns with esp where it was after the pushes, so
    // the two words (8 bytes) are still there and have to be dropped here. Without this each
    // request would leave the guest stack 8 bytes lower.
    c.esp += 8;
  }
};

// Each case starts from a fresh copy and flips one bit of one byte, so differences do not pile up
// from case to case. The offsets touch the leading 32-bit word, both 16-bit words and the two ends
// of the last eight bytes; offset 15 fails a comparison that stops early.
TEST_F(SessMessagesTest, IdentifiersAreEqualOnlyWhenEveryFieldIs) {
  struct Case {
    const char* name;
    uint32_t offset;  // byte changed in the second identifier, or 16 for none
  } cases[] = {{"same", 16}, {"first word", 0}, {"first 16-bit word", 5}, {"second 16-bit word", 6},
               {"first byte", 8}, {"last byte", 15}};
  run_guest([&](GuestCpuState&) {
    for (const Case& k : cases) {
      guest_copy_forward(kOtherId, kAppId, 16);
      if (k.offset < 16) guest_w8(kOtherId + k.offset, guest_r8(kOtherId + k.offset) ^ 0x40);
      EXPECT_EQ(reg(kSessIdsEqual, kAppId, kOtherId), k.offset == 16 ? 1u : 0u) << k.name;
    }
  });
}

// Pins the 76-byte layout: request id at 0, player mask at 4, the 32-byte name at 8, a 16-byte
// text at 40 and five 32-bit numbers at 56, the last of them the maximum of 8 given to host. The
// mask is set to 5 by hand so that its place in the body can be recognised.
TEST_F(SessMessagesTest, DescriptionCarriesItsNumbersMostSignificantByteFirst) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "h"), 1u);
    ASSERT_EQ(host(kSession[0], 8), 1u);
    guest_w32(hosted(kSession[0]) + kHsMask, 5);
    const uint32_t to = address_of_machine(0, 7);
    reg(kSessSendDescription, hosted(kSession[0]), to, 0x01020304);
    std::vector<LoopMessage> sent = loop_sent(kSessKindDec);
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t>& b = sent[0].body;
    ASSERT_EQ(b.size(), 76u);
    EXPECT_EQ(sent[0].to, 7u);
    const uint8_t head[8] = {1, 2, 3, 4, 0, 0, 0, 5};
    EXPECT_EQ(std::memcmp(b.data(), head, 8), 0);
    const uint8_t tail[20] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 8};
    EXPECT_EQ(std::memcmp(b.data() + 56, tail, 20), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 8)), "Race night");
    // "Race night" has 10 characters, so bytes 18 to 39 are the rest of the name field and must be
    // zero rather than leftover memory.
    for (size_t i = 8 + 10; i < 40; ++i) EXPECT_EQ(b[i], 0) << i;

    // A 32-character name fills its field without a NUL.
    guest_write(hosted(kSession[0]) + kHsDescription, "0123456789abcdefghijklmnopqrstuv", 32);
    reg(kSessSendDescription, hosted(kSession[0]), to, 9);
    sent = loop_sent(kSessKindDec);
    // The list of sent messages is not cleared in this test, so the counts add up and the newest
    // description is the last element.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[1].body.data() + 8), 32),
              "0123456789abcdefghijklmnopqrstuv");
    EXPECT_EQ(sent[1].body[40], 'd') << "the text field follows at once";

    // Unasked descriptions of a closed session are not sent; asked ones are.
    guest_w32(hosted(kSession[0]) + kHsClosed, 1);
    // The third argument is the id of the request being answered, and 0 stands for a description
    // nobody asked for. With the session closed, id 0 leaves the count at 2, while id 3 raises it
    // to 3.
    reg(kSessSendDescription, hosted(kSession[0]), to, 0);
    EXPECT_EQ(loop_sent(kSessKindDec).size(), 2u);
    reg(kSessSendDescription, hosted(kSession[0]), to, 3);
    EXPECT_EQ(loop_sent(kSessKindDec).size(), 3u);
  });
}

// No machine answers here, so each request runs its full 30 ticks. While sending fails it tries
// again on every tick, 30 times; once a send succeeds it waits 6 ticks before the next, and 30 / 6
// gives 5.
TEST_F(SessMessagesTest, RequestResendsEveryResendTicksOrEveryTickWhileTheSendFails) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "a"), 1u);
    EXPECT_EQ(guest_r32(kSessResendTicks), 6u) << "(60 + 9) / 10";
    address_of_machine(0, 5);
    // The host's address is written straight into the session, which lets a request be sent
    // without a join first.
    guest_copy_forward(kSession[0] + kLsHostAddress, kAddresses, kSessAddressBytes);
    const uint32_t req = kBuffers, body = kBuffers + 0x100;
    loop_net().send_ok = false;
    request(kSession[0], req, kSessKindGet, body, 8, 30);
    EXPECT_EQ(loop_sent(kSessKindGet).size(), 30u) << "once per tick";
    loop_net().send_ok = true;
    loop_net().sent.clear();
    const uint32_t start = passes_;
    request(kSession[0], req, kSessKindGet, body, 8, 30);
    EXPECT_EQ(loop_sent(kSessKindGet).size(), 5u) << "once every 6 ticks";
    EXPECT_EQ(passes_ - start, 30u);
    // A request that times out ends with status 0 and still names its session, but the session
    // must no longer point at it, since the request's memory belongs to the caller.
    EXPECT_EQ(guest_r32(req + kReqStatus), 0u);
    EXPECT_EQ(guest_r32(req + kReqSession), kSession[0]);
    EXPECT_EQ(guest_r32(kSession[0] + kLsPendingRequest), 0u);
    const uint32_t id = guest_r32(req + kReqId);
    EXPECT_EQ(loop_be(loop_sent(kSessKindGet)[0].body, 0), id) << "the id leads the body";
    request(kSession[0], req, kSessKindGet, body, 8, 1);
    EXPECT_NE(guest_r32(req + kReqId), id) << "every request takes a new id";
  });
}

TEST_F(SessMessagesTest, DeadlineSurvivesTheWrapOfTheTickCount) {
  run_guest([&](GuestCpuState&) {
    guest_w32(kTickCounter, 0x7FFFFFF0);
    reg(kSessSetDeadline, 0x20);
    EXPECT_EQ(guest_r32(kSessDeadline), 0x80000010u);
    // As signed numbers the tick count is still positive and the deadline already negative, so
    // comparing the two directly as signed values would report the deadline as passed 0x20 ticks
    // early.
    EXPECT_EQ(reg(kSessDeadlinePassed, 0), 0u);
    guest_w32(kTickCounter, 0x8000000F);
    EXPECT_EQ(reg(kSessDeadlinePassed, 0), 0u);
    guest_w32(kTickCounter, 0x80000010);
    EXPECT_EQ(reg(kSessDeadlinePassed, 0), 1u);
    // Here the sum itself overflows: 0xFFFFFFF0 + 0x20 wraps to 0x10. Tick 0x0F is therefore one
    // before the deadline and tick 0x11 one after it.
    guest_w32(kTickCounter, 0xFFFFFFF0);
    reg(kSessSetDeadline, 0x20);
    guest_w32(kTickCounter, 0x0000000F);
    EXPECT_EQ(reg(kSessDeadlinePassed, 0), 0u);
    guest_w32(kTickCounter, 0x00000011);
    EXPECT_EQ(reg(kSessDeadlinePassed, 0), 1u);
  });
}

TEST_F(SessMessagesTest, BitCountAndPlayerSlots) {
  run_guest([&](GuestCpuState&) {
    EXPECT_EQ(reg(kSessBitCount, 0), 0u);
    EXPECT_EQ(reg(kSessBitCount, 0x80000001), 2u);
    EXPECT_EQ(reg(kSessBitCount, 0xFFFFFFFF), 32u);
    ASSERT_EQ(init(kSession[0], "h"), 1u);
    ASSERT_EQ(host(kSession[0], 8), 1u);
    const uint32_t hs = hosted(kSession[0]);
    guest_w32(hs + kHsMask, 0x5);  // slots 0 and 2 in use
    const uint32_t record = kBuffers;
    loop_write_address(record, 9);
    // A new player gets the lowest free slot. With slots 0 and 2 taken (mask 5) that is slot 1,
    // and the mask becomes 7.
    EXPECT_EQ(reg(kSessAddPlayer, hs, record), 1u);
    EXPECT_EQ(guest_r32(hs + kHsMask), 7u);
    EXPECT_EQ(guest_r32(slot(kSession[0], 1) + kSlotIndex), 1u);
    guest_w32(slot(kSession[0], 1) + kSlotCountdown, 3);
    // Finding a player is more than a lookup: it also refills that player's countdown. The
    // countdown was lowered to 3 above to make this visible. An address without a slot answers 0.
    EXPECT_EQ(reg(kSessFindPlayer, hs, address_of_machine(0, 9)), slot(kSession[0], 1));
    EXPECT_EQ(guest_r32(slot(kSession[0], 1) + kSlotCountdown), kSessDefaultPlayerTimeout);
    EXPECT_EQ(reg(kSessFindPlayer, hs, address_of_machine(1, 10)), 0u);
  });
}

// One hostile, short or unknown message at a host with one player (machine 2) or at that
// member; machine 9 is a stranger.
enum Target { kAtHost, kAtMember };
// In mask_after bit 0 is the member, which joined first; the host has no bit and is asked for as
// index -1. So 1 means the member alone, 3 the member and the stranger, and 0 that the member has
// left. Where reply_kind is 0 or a description, reply_index is not looked at.
struct HostileCase {
  const char* name;
  Target target;
  uint32_t from;  // 1 = the host, 2 = the member, 9 = a stranger
  uint32_t kind;
  std::vector<uint8_t> body;
  uint32_t reply_kind;   // what goes back to the sender, 0 = nothing
  int32_t reply_index;   // for ply/bad: the index carried; for rsp: the status
  uint32_t mask_after;   // the host's player mask afterwards
  bool member_after;
};

// Builds a body of big-endian words and then cuts it or fills it with zeros to the given size. For
// example, words({7}, 3) is only the first three bytes of an id, and words({7}, 76) is the id
// followed by 72 zero bytes.
std::vector<uint8_t> words(std::initializer_list<uint32_t> ws, size_t size) {
  std::vector<uint8_t> b;
  size_t at = 0;
  for (uint32_t w : ws) {
    loop_put_be(b, at, w);
    at += 4;
  }
  b.resize(size);
  return b;
}

// Short bodies sit one byte under the length that is accepted, such as 111 against 112 for add and
// 7 against 8 for get. A bye sent to the host in the member's name clears the mask but leaves
// member_after true, because the member's own session receives nothing that ends it.
const HostileCase kHostileCases[] = {
    {"short add", kAtHost, 9, kSessKindAdd, words({7}, 111), 0, 0, 1, true},
    {"full add from a stranger", kAtHost, 9, kSessKindAdd, words({7}, 112), kSessKindRsp, 1, 3, true},
    {"short get", kAtHost, 9, kSessKindGet, words({7, 0}, 7), 0, 0, 1, true},
    {"get the host", kAtHost, 9, kSessKindGet, words({7, 0xFFFFFFFF}, 8), kSessKindPly, -1, 1, true},
    {"get slot 0", kAtHost, 9, kSessKindGet, words({7, 0}, 8), kSessKindPly, 0, 1, true},
    {"get a free slot", kAtHost, 9, kSessKindGet, words({7, 5}, 8), kSessKindBad, 5, 1, true},
    {"get index 40", kAtHost, 9, kSessKindGet, words({7, 40}, 8), kSessKindBad, 40, 1, true},
    {"get index -2", kAtHost, 9, kSessKindGet, words({7, 0xFFFFFFFE}, 8), kSessKindBad, -2, 1, true},
    {"req too short", kAtHost, 9, kSessKindReq, words({7}, 3), 0, 0, 1, true},
    {"req", kAtHost, 9, kSessKindReq, words({7}, 76), kSessKindDec, 0, 1, true},
    {"unknown kind", kAtHost, 9, 0xEA7A7A7A, words({1, 2, 3}, 12), 0, 0, 1, true},
    {"kind without the marker", kAtHost, 9, 0x12345678, words({1}, 4), 0, 0, 1, true},
    {"bye from a stranger", kAtHost, 9, kSessKindBye, {}, 0, 0, 1, true},
    {"out from a stranger", kAtHost, 9, kSessKindOut, {}, 0, 0, 1, true},
    {"bye from the player", kAtHost, 2, kSessKindBye, {}, 0, 0, 0, true},
    {"rsp at the host", kAtHost, 9, kSessKindRsp, words({7, 1, 0}, 12), 0, 0, 1, true},
    {"srv with another key", kAtHost, 9, kSessKindSrv, {'x', 0}, 0, 0, 1, true},
    {"dec at the host", kAtHost, 9, kSessKindDec, words({0, 0xFFFFFFFF}, 76), 0, 0, 1, true},
    {"bye to the member from a stranger", kAtMember, 9, kSessKindBye, {}, 0, 0, 1, true},
    {"out to the member from a stranger", kAtMember, 9, kSessKindOut, {}, 0, 0, 1, true},
    {"ack to the member from a stranger", kAtMember, 9, kSessKindAck, {}, 0, 0, 1, true},
    {"short rsp to the member", kAtMember, 1, kSessKindRsp, words({0, 1}, 11), 0, 0, 1, true},
    {"short ply to the member", kAtMember, 1, kSessKindPly, words({0, 0}, 99), 0, 0, 1, true},
    {"add at a member", kAtMember, 9, kSessKindAdd, words({7}, 112), 0, 0, 1, true},
    {"get at a member", kAtMember, 9, kSessKindGet, words({7, 0}, 8), 0, 0, 1, true},
    {"out from the host", kAtMember, 1, kSessKindOut, {}, 0, 0, 1, false},
};

class SessHostileTest : public SessTest, public ::testing::WithParamInterface<HostileCase> {};

// Sets up a host on machine 1 and its member on machine 2, delivers one message, runs one pass,
// and then checks both the answer to the sender and the state of the two sessions.
TEST_P(SessHostileTest, MessageIsHandledSafely) {
  const HostileCase& k = GetParam();
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "h"), 1u);
    ASSERT_EQ(init(kSession[1], "m"), 1u);
    ASSERT_EQ(host(kSession[0], 4), 1u);
    ASSERT_EQ(join(kSession[1], kSession[0]), 1);
    ASSERT_EQ(machine_of(kSession[0]), 1u);
    ASSERT_EQ(machine_of(kSession[1]), 2u);
    // Machines are numbered from 1, so machine 9 is element 8 of the list.
    loop_net().machines.resize(9);
    loop_net().machines[8].open = true;  // the stranger can be answered
    // Clearing comes after the join, whose own answers would otherwise be counted as replies to
    // the injected message.
    loop_net().sent.clear();
    const uint32_t to = k.target == kAtHost ? 1 : 2;
    loop_inject(to, k.from, k.kind, k.body);
    // One pass, with the pings of the host kept out of the count.
    guest_w32(kSession[0] + kLsPingCountdown, 40);
    ticks(1);
    std::vector<LoopMessage> replies;
    for (const LoopMessage& m : loop_net().sent) {
      // Acks are left out because they belong to the ordinary ping traffic between host and
      // member, which may go to the same machine as the reply.
      if (m.to == k.from && m.kind != kSessKindAck) replies.push_back(m);
    }
    if (k.reply_kind == 0) {
      // The streamed text is evaluated only when the check fails, so replies[0] is not touched
      // while the list is empty.
      EXPECT_TRUE(replies.empty()) << k.name << ": " << std::hex << replies[0].kind;
    } else {
      ASSERT_EQ(replies.size(), 1u) << k.name;
      EXPECT_EQ(replies[0].kind, k.reply_kind) << k.name;
      if (k.reply_kind == kSessKindPly || k.reply_kind == kSessKindBad) {
        EXPECT_EQ(static_cast<int32_t>(loop_be(replies[0].body, 4)), k.reply_index) << k.name;
        EXPECT_EQ(loop_be(replies[0].body, 0), 7u) << k.name << ": the id comes back";
        EXPECT_EQ(replies[0].body.size(), k.reply_kind == kSessKindPly ? 100u : 8u) << k.name;
      }
      if (k.reply_kind == kSessKindRsp) {
        EXPECT_EQ(static_cast<int32_t>(loop_be(replies[0].body, 4)), k.reply_index) << k.name;
      }
      if (k.reply_kind == kSessKindDec) {
        EXPECT_EQ(loop_be(replies[0].body, 0), 7u) << k.name;
      }
    }
    EXPECT_EQ(mask(kSession[0]), k.mask_after) << k.name;
    EXPECT_EQ(member(kSession[1]), k.member_after) << k.name;
    EXPECT_NE(hosted(kSession[0]), 0u) << k.name << ": the host keeps its session";
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, SessHostileTest, ::testing::ValuesIn(kHostileCases), [](const auto& param_info) {
  std::string s = param_info.param.name;
  for (char& ch : s) {
    // GoogleTest accepts only letters, digits and underscores in these names, so "get index -2"
    // becomes "get_index__2". Case names must stay distinct after this replacement. The cast is
    // needed because isalnum is undefined for negative char values.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return s;
});

TEST_F(SessMessagesTest, SearchKeyIsComparedOnlyWithinTheBody) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "h"), 1u);
    ASSERT_EQ(host(kSession[0], 4), 1u);
    const std::string key = guest_text(hosted(kSession[0]) + kHsKey);
    // The cases below take 32 characters from the key, so a shorter key would make the iterators
    // run past its end.
    ASSERT_GE(key.size(), 32u);
    loop_net().machines.resize(9);
    loop_net().machines[8].open = true;
    struct Case {
      const char* name;
      std::vector<uint8_t> body;
      bool answered;
    } cases[] = {
        {"whole key", std::vector<uint8_t>(key.begin(), key.end()), true},
        {"first 32 characters", std::vector<uint8_t>(key.begin(), key.begin() + 32), true},
        {"31 characters, no NUL", std::vector<uint8_t>(key.begin(), key.begin() + 31), false},
        {"empty", {}, false},
    };
    for (const Case& k : cases) {
      loop_net().sent.clear();
      loop_inject(1, 9, kSessKindSrv, k.body);
      ticks(1);
      EXPECT_EQ(loop_sent(kSessKindDec, 1, 9).size(), k.answered ? 1u : 0u) << k.name;
    }
  });
}

TEST_F(SessMessagesTest, FoundSessionIsReportedOnlyForItsSearchAndAnswersMatchTheirRequest) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "c"), 1u);
    // A dec with id 0 while no search runs is ignored.
    loop_inject(1, 9, kSessKindDec, words({0, 3}, 76));
    ticks(1);
    EXPECT_TRUE(found_calls_.empty());
    // A short one during a search is dropped, a whole one reported with the mask's count.
    loop_inject(1, 9, kSessKindDec, words({0, 3}, 75));
    // The mask has bits 0, 1 and 31 set, which makes 3 players. Both messages are queued before
    // the search begins and are handled by the passes it runs.
    loop_inject(1, 9, kSessKindDec, words({0, 0x80000003}, 76));
    EXPECT_EQ(op(kSessOpEnumSessions, {kSession[0], kFoundRoutine, 3}), 1u);
    ASSERT_EQ(found_calls_.size(), 1u);
    EXPECT_EQ(found_calls_[0].players, 3u);
    EXPECT_EQ(found_calls_[0].sender, 9u);
    // A routine answering 0 ends the search at once.
    found_calls_.clear();
    found_answer_ = 0;
    loop_inject(1, 9, kSessKindDec, words({0, 1}, 76));
    // A second description waits behind the first, so a single recorded call shows that the answer
    // 0 stopped the reporting as well as the waiting.
    loop_inject(1, 8, kSessKindDec, words({0, 1}, 76));
    const uint32_t start = passes_;
    EXPECT_EQ(op(kSessOpEnumSessions, {kSession[0], kFoundRoutine, 50}), 1u);
    EXPECT_EQ(found_calls_.size(), 1u);
    EXPECT_LT(passes_ - start, 50u);
    // A search that never starts answers 0.
    loop_net().search_ok = false;
    EXPECT_EQ(op(kSessOpEnumSessions, {kSession[0], kFoundRoutine, 3}), 0u);
  });
}

}  // namespace
}  // namespace sess_test

namespace sess_test {
namespace {

// The queue holds 36 messages more than one pass may take, so the first pass leaves 36 and the
// second empties it. Each add carries its own id and gets its own answer, yet all come from one
// address and so share one slot.
TEST_F(SessMessagesTest, AFloodIsTakenInAtMostItsBoundAPass) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "h"), 1u);
    ASSERT_EQ(host(kSession[0], 8), 1u);
    loop_net().machines.resize(9);
    loop_net().machines[8].open = true;
    for (uint32_t i = 0; i < kSessPollMostMessages + 36; ++i) {
      std::vector<uint8_t> add(kSessAddBytes, 0);
      loop_put_be(add, 0, i + 1);
      loop_inject(1, 9, kSessKindAdd, add);
    }
    ticks(1);
    EXPECT_EQ(loop_net().machines[0].queue.size(), 36u) << "the rest waits for the next pass";
    EXPECT_EQ(mask(kSession[0]), 1u) << "one machine, one slot, however often it asks";
    EXPECT_EQ(loop_sent(kSessKindRsp, 1, 9).size(), kSessPollMostMessages);
    ticks(1);
    EXPECT_TRUE(loop_net().machines[0].queue.empty());
  });
}

}  // namespace
}  // namespace sess_test
