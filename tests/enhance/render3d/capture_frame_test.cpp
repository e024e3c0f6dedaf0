// The capture's frame life cycle over the emulated DirectDraw and the real frame hand-off: the fill
// of the back buffer and its repair, publication into two slots, drops, refreshes from presented
// frames, the off repair, and extra frames.
#include <gtest/gtest.h>

#include "tests/enhance/render3d/capture_fixture.h"
#include "tests/kit/captured_log.h"

namespace render3d_test {
namespace {

// Walks captured frames from enh_capture_frame_begin through the draws to enh_capture_frame_end
// and checks what is left in guest memory, in capture_state() and in the uploads the hand-off
// received. A frame exists once a primitive has been accepted for the current target, so the tests
// draw a triangle before they look at snapshot, reference or back buffer. The argument of
// enh_capture_frame_end decides between publication (false) and a drop (true). The refresh tests
// start from one published and flipped frame, then change the primary and ask enh_capture_refresh
// whether that frame still fits what is shown.
class CaptureFrameTest : public CaptureTest {};

TEST_F(CaptureFrameTest, TheFirstPrimitiveOpensTheFrameAndFillsTheBackBuffer) {
  enh_capture_frame_begin();
  clip(5, 6, 600, 470);
  CapturePrimitive* p = enh_capture_primitive_new();
  ASSERT_NE(p, nullptr);
  const CaptureFrame* f = enh_capture_open_frame();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->surface, kBack);
  EXPECT_EQ(f->pitch, kPitch);
  EXPECT_EQ(f->height, kHeight);
  EXPECT_EQ(f->x_offset, kSpare);
  // The clip is set in view coordinates and recorded in surface coordinates: x moves right by
  // kSpare, y stays, so left 5 becomes 5 + kSpare.
  EXPECT_EQ(p->clip_left, 5 + kSpare);
  EXPECT_EQ(p->clip_top, 6);
  EXPECT_EQ(p->clip_right, 600 + kSpare);
  EXPECT_EQ(p->clip_bottom, 470);
  // Offsets count whole surface rows from column 0, spare columns included: kPitch * 100 + 321 is
  // column 321 of row 100, and the last entry is the surface's final byte.
  for (int32_t i : {0, 1, kPitch * 100 + 321, kPitch * kHeight - 1}) {
    EXPECT_EQ(f->snapshot[i], picture(i % kPitch, i / kPitch)) << i;
    EXPECT_EQ(f->reference[i], 255) << i;
    // The old picture now lives in the snapshot alone. The buffer holds 255 throughout, so a byte
    // that differs later was drawn by the game.
    EXPECT_EQ(guest_r8(kBack + i), 255) << i;
  }
  EXPECT_EQ(enh_capture_primitive_count(), 0) << "the request does not count the record";
}

TEST_F(CaptureFrameTest, PublicationCopiesTheFrameAndGivesTheBackBufferItsColoursBack) {
  enh_capture_frame_begin();
  ASSERT_EQ(triangle(), 1);
  // A drawn 255 cannot be told from the fill. It stays 255 in the published copy, but the repair
  // puts the snapshot colour in its place, as it does for untouched pixels. Row 41 with colour 17
  // is the contrast: it survives in both.
  draw_row(kBack, 40, 200, 300, 255);  // the game draws colour 255 itself
  draw_row(kBack, 41, 200, 300, 17);
  flip();
  enh_capture_frame_end(false);
  ASSERT_EQ(uploads().size(), 1u);
  const Upload& u = uploads()[0];
  EXPECT_EQ(u.prim_count, 1);
  EXPECT_EQ(u.present_x_offset, kSpare);
  EXPECT_EQ(u.view_width, kView);
  EXPECT_EQ(u.extra_frame, 0);
  EXPECT_EQ(u.frame_copy[41 * kPitch + 250], 17);
  EXPECT_EQ(u.frame_copy[40 * kPitch + 250], 255);
  EXPECT_EQ(u.frame_copy[100 * kPitch + 7], 255) << "pixels the game left alone keep the fill in the copy";
  for (int32_t i : {0, 40 * kPitch + 250, 100 * kPitch + 7}) {
    EXPECT_EQ(guest_r8(kBack + i), picture(i % kPitch, i / kPitch)) << "every 255 gets its snapshot colour back";
  }
  EXPECT_EQ(guest_r8(kBack + 41 * kPitch + 250), 17);
  EXPECT_EQ(enh_capture_last_own_count(), 1);
  EXPECT_TRUE(frame_handoff_snapshot().gpu_race_on_screen);
}

TEST_F(CaptureFrameTest, DrawingIntoThePrimaryFillsNothing) {
  target(primary_frame(), kView);
  for (int32_t i = 0; i < kPitch * kHeight; ++i) guest_w8(primary_frame() + i, picture(i % kPitch, i / kPitch));
  enh_capture_frame_begin();
  ASSERT_EQ(triangle(), 1);
  const CaptureFrame* f = enh_capture_open_frame();
  // Without a fill the reference is the picture itself, so it must equal the snapshot byte for
  // byte.
  EXPECT_EQ(std::memcmp(f->snapshot, f->reference, kPitch * kHeight), 0);
  EXPECT_EQ(guest_r8(primary_frame() + 5000), picture(5000 % kPitch, 5000 / kPitch));
  // Surface 0 means that no repair is owed; nothing was overwritten in the primary.
  EXPECT_EQ(capture_state().pending_repair.surface, 0u);
  enh_capture_frame_end(false);
  ASSERT_EQ(uploads().size(), 1u);
}

TEST_F(CaptureFrameTest, ADroppedFrameIsRepairedAndNotPublished) {
  enh_capture_frame_begin();
  ASSERT_EQ(triangle(), 1);
  enh_capture_frame_end(false);
  ASSERT_EQ(uploads().size(), 1u);
  enh_capture_frame_begin();
  // A published frame comes first, so that the drop has an earlier upload to leave alone and the
  // refresh below has a frame it could have returned.
  ASSERT_EQ(triangle(), 1);
  enh_capture_frame_end(true);
  EXPECT_EQ(uploads().size(), 1u);
  EXPECT_EQ(guest_r8(kBack + 777), picture(777, 0));
  EXPECT_TRUE(capture_state().fallback);
  // Starts as true so that the false below proves the call wrote it.
  bool stale = true;
  // Changed bytes in the primary would otherwise be a reason for a new upload. After a drop the
  // refresh gives neither a frame nor a stale mark.
  draw_row(primary_frame(), 3, 0, 10, 9);
  EXPECT_EQ(enh_capture_refresh(guest_ptr(primary_frame() + kSpare), kView, kHeight, kPitch, &stale), nullptr);
  EXPECT_FALSE(stale);
}

TEST_F(CaptureFrameTest, AFrameWithoutPolygonsEndsTheGpuView) {
  enh_capture_frame_begin();
  ASSERT_EQ(triangle(), 1);
  enh_capture_frame_end(false);
  ASSERT_TRUE(frame_handoff_snapshot().gpu_race_on_screen);
  FrameHandoff taken{};
  // Empties the hand-off of the first frame, so that the takes in the loop report just what the
  // loop submitted.
  frame_handoff_take(&taken);
  // The order matters: the dropped pass must find the GPU view still on and leave it on, while the
  // kept pass ends it.
  for (bool drop : {true, false}) {
    SCOPED_TRACE(drop ? "dropped" : "kept");
    enh_capture_frame_begin();
    uint8_t palette[768] = {};
    host_frame_submit(guest_ptr(kBack + kSpare), kView, kHeight, kPitch, palette, false);  // held back
    enh_capture_frame_end(drop);
    EXPECT_EQ(frame_handoff_snapshot().gpu_race_on_screen != 0, drop);
    EXPECT_EQ(frame_handoff_take(&taken), !drop) << "the held-back 8-bit frame is shown";
  }
}

TEST_F(CaptureFrameTest, OnlyTheLastSurfaceOfARaceFrameIsPublished) {
  enh_capture_frame_begin();
  ASSERT_EQ(triangle(), 1);
  // Changing the target in mid-frame makes the next triangle close the frame on kBack and open
  // another on kOther, which then holds two of the three triangles.
  target(kOther, kView);
  ASSERT_EQ(triangle(), 1);
  ASSERT_EQ(triangle(), 1);
  enh_capture_frame_end(false);
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0].surface, kOther);
  EXPECT_EQ(uploads()[0].prim_count, 2);
  const CaptureState& s = capture_state();
  EXPECT_EQ(s.slots[0].surface, kBack) << "the first frame was closed into a slot";
  EXPECT_EQ(s.slots[1].surface, kOther);
  EXPECT_EQ(s.latest, 1);
}

TEST_F(CaptureFrameTest, NestedRaceFramesPublishOnceAtTheOutermostEnd) {
  enh_capture_frame_begin();
  // The return value is the nesting depth. The inner end merely lowers it, and the record stays in
  // the open frame until the outer end publishes.
  EXPECT_EQ(enh_capture_frame_begin(), 2);
  ASSERT_EQ(triangle(), 1);
  enh_capture_frame_end(false);
  EXPECT_TRUE(uploads().empty());
  EXPECT_EQ(enh_capture_primitive_count(), 1);
  enh_capture_frame_end(false);
  EXPECT_EQ(uploads().size(), 1u);
  EXPECT_EQ(enh_capture_depth(), 0);
}

TEST_F(CaptureFrameTest, ATargetThatIsNoScreenFrameGetsNoRecord) {
  struct Row {
    const char* what;
    uint32_t frame;
    int32_t pitch, height;
  } rows[] = {
      {"another pitch than the primary's", kBack, 640, kHeight},
      {"another height", kBack, kPitch, 200},
      {"pitch above 2048", kBack, 4000, kHeight},
      {"at address 0", 0, kPitch, kHeight},
      {"past guest memory", 0xFFF0000, kPitch, kHeight},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    target(row.frame, row.pitch, row.pitch, row.height);
    enh_capture_frame_begin();
    // 0 tells the caller that the draw was not captured; no frame may be opened for it either.
    EXPECT_EQ(triangle(), 0);
    EXPECT_EQ(enh_capture_open_frame(), nullptr);
    // Brings the depth back to 0, so that the next row starts a race frame of its own.
    enh_capture_frame_end(true);
  }
}

TEST_F(CaptureFrameTest, ExtraFramesKeepTheOwnCount) {
  enh_capture_frame_begin();
  ASSERT_EQ(triangle(), 1);
  ASSERT_EQ(triangle(), 1);
  enh_capture_frame_end(false);
  enh_set_in_extra_frame(true);
  enh_capture_frame_begin();
  ASSERT_EQ(triangle(), 1);
  enh_capture_frame_end(false);
  enh_set_in_extra_frame(false);
  // The extra frame held one triangle, yet the count stays at the 2 of the last ordinary frame.
  // The extra frame is still uploaded, marked, and numbered after the first.
  EXPECT_EQ(enh_capture_last_own_count(), 2);
  ASSERT_EQ(uploads().size(), 2u);
  EXPECT_EQ(uploads()[1].extra_frame, 1);
  EXPECT_GT(uploads()[1].sequence, uploads()[0].sequence);
}

class CaptureRefreshTest : public CaptureTest {
 protected:
  // Leaves one published frame whose bytes are also on the primary. It expects uploads() to be
  // empty on entry, and a failed ASSERT returns from this helper alone, not from the calling test.
  void publish() {
    enh_capture_frame_begin();
    ASSERT_EQ(triangle(), 1);
    flip();
    enh_capture_frame_end(false);
    ASSERT_EQ(uploads().size(), 1u);
  }
  // The address of the first visible pixel, kSpare columns into the row; the refresh is handed
  // this and not the start of the surface.
  const uint8_t* shown() { return guest_ptr(primary_frame() + kSpare); }
};

TEST_F(CaptureRefreshTest, AnotherPictureIsStale) {
  struct Row {
    const char* what;
    uint32_t at;
    uint32_t width, height, pitch;
  } rows[] = {
      {"another address", kBack + kSpare, kView, kHeight, kPitch},
      {"another height", 0, kView, 479, kPitch},
      {"another pitch", 0, kView, kHeight, 640},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Published anew for each row, because a stale answer makes the capture forget its latest
    // frame.
    publish();
    bool stale = false;
    // An address of 0 in the table stands for the primary's visible picture, so those rows differ
    // in height or pitch alone.
    uint32_t at = row.at ? row.at : primary_frame() + kSpare;
    EXPECT_EQ(enh_capture_refresh(guest_ptr(at), row.width, row.height, row.pitch, &stale), nullptr);
    EXPECT_TRUE(stale);
    EXPECT_EQ(capture_state().latest, -1);
    EXPECT_EQ(capture_state().latest_surface, 0u);
    // publish() insists on exactly one upload, so the list must be empty before the next row.
    uploads().clear();
  }
}

TEST_F(CaptureRefreshTest, TheSameBytesGiveNothing) {
  publish();
  bool stale = true;
  EXPECT_EQ(enh_capture_refresh(shown(), kView, kHeight, kPitch, &stale), nullptr);
  EXPECT_FALSE(stale);
}

TEST_F(CaptureRefreshTest, ANewDashboardIsUploadedAgain) {
  publish();
  draw_row(primary_frame(), 470, 300, 310, 33);
  bool stale = true;
  CaptureFrame* f = enh_capture_refresh(shown(), kView, kHeight, kPitch, &stale);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(stale);
  EXPECT_EQ(f->frame_copy[470 * kPitch + 305], 33);
  // The higher sequence number marks the refreshed frame as newer than the one already uploaded.
  EXPECT_GT(f->sequence, uploads()[0].sequence);
  EXPECT_EQ(f->view_width, kView);
}

TEST_F(CaptureRefreshTest, MoreThanSixtyPercentOfTheSamplesDifferingIsStale) {
  // The reference is 255 everywhere but where the frame's pixel blocks went (none here). Make exactly
  // 60 % of the samples of the shown picture differ from it, then one more.
  publish();
  // The samples are every fourth pixel of every fourth row, over the full pitch and not just the
  // view.
  const int32_t per_row = kPitch / 4, rows = kHeight / 4, samples = per_row * rows;
  const int32_t sixty = samples * 6 / 10;
  int32_t k = 0;
  for (int32_t y = 0; y < kHeight; y += 4) {
    // k numbers the samples in scan order: the first `sixty` become 1 and differ from the
    // reference, the others become 255 and match it.
    for (int32_t x = 0; x < kPitch; x += 4) guest_w8(primary_frame() + y * kPitch + x, k++ < sixty ? 1 : 255);
  }
  bool stale = true;
  EXPECT_NE(enh_capture_refresh(shown(), kView, kHeight, kPitch, &stale), nullptr);
  EXPECT_FALSE(stale) << "exactly 60 %";
  // Turns the last sample from 255 to 1, which makes sixty + 1. This tips the result only if the
  // count is still taken against the published reference and not against the picture accepted by
  // the call before.
  guest_w8(primary_frame() + (kHeight - 4) * kPitch + kPitch - 4, 1);
  EXPECT_EQ(enh_capture_refresh(shown(), kView, kHeight, kPitch, &stale), nullptr);
  EXPECT_TRUE(stale);
}

TEST_F(CaptureFrameTest, SwitchingOffGivesTheScreenItsColoursBack) {
  enh_capture_frame_begin();
  ASSERT_EQ(triangle(), 1);
  enh_capture_frame_end(false);
  // The primary shows a picture with some leftover 255 pixels (flipped in while filled).
  for (int32_t i = 0; i < kPitch * kHeight; ++i) guest_w8(primary_frame() + i, i % 1000 == 0 ? 255 : 3);
  CapturedLog log;
  enh_capture_force_in_force(0);
  // The repair is expected by the end of the next race frame after the switch, so an empty one is
  // run with the capture out of force.
  enh_capture_frame_begin();
  enh_capture_frame_end(false);
  // The colour comes from the same offset of the back buffer, which the end of the first frame
  // already repaired.
  EXPECT_EQ(guest_r8(primary_frame() + 1000), guest_r8(kBack + 1000));
  EXPECT_EQ(guest_r8(primary_frame() + 1001), 3);
  // Counts the multiples of 1000 below the surface size, 0 included, by rounding up: 2001 bytes
  // would give 3 (0, 1000, 2000), and 2000 bytes 2.
  int32_t n = (kPitch * kHeight + 999) / 1000;
  EXPECT_NE(log.text().find("Enhanced off: " + std::to_string(n) +
                            " screen pixels of colour 255 given the picture's colours back"),
            std::string::npos)
      << log.text();
}

}  // namespace
}  // namespace render3d_test
