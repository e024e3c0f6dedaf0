// Pixel blocks: reported rows compared with the reference and turned into kind-2 records with their
// rows and masks in the frame's pool, in drawing order between the captured primitives.
#include <gtest/gtest.h>

#include "tests/enhance/render3d/capture_fixture.h"

namespace render3d_test {
namespace {

// Checks how software drawing over a captured frame becomes pixel blocks. A report of rows widens
// no picture by itself: it sets a dirty range in capture_state(), and a flush later compares those
// rows with the frame's reference and writes colours and mask to the pool. The flush comes from an
// explicit call, from the next primitive or from the end of the frame, which keeps blocks in
// drawing order. The tests open a frame with one triangle, so the first block is record 1.
class CapturePixelsTest : public CaptureTest {
 protected:
  void open_frame() {
    enh_capture_frame_begin();
    ASSERT_EQ(triangle(), 1);
  }
  // Valid only while a frame is open; before the first accepted primitive the pointer is null.
  CaptureFrame& frame() { return *enh_capture_open_frame(); }
};

TEST_F(CapturePixelsTest, ChangedRowsBecomeOneBlockBetweenPrimitives) {
  open_frame();
  draw_row(kBack, 20, 100, 110, 5);
  draw_row(kBack, 23, 400, 401, 6);
  // Reports 21 rows, of which two changed. The block is trimmed to the changed ones at its ends,
  // so it starts at row 20 and not at 10.
  enh_capture_span_end(10, 30);
  ASSERT_EQ(triangle(), 1);  // flushes before the record
  CaptureFrame& f = frame();
  ASSERT_EQ(f.prim_count, 3);
  const CapturePrimitive& b = f.prims[1];
  EXPECT_EQ(b.kind, kCapturePixels);
  EXPECT_EQ(b.vertex_count, 0);
  EXPECT_EQ(b.texels, 0u);
  EXPECT_EQ(b.tex_width, kPitch);
  EXPECT_EQ(b.tex_height, 4) << "rows 20..23, the unchanged ones between included";
  EXPECT_EQ(b.clip_top, 20);
  EXPECT_EQ(b.clip_left, kSpare);
  EXPECT_EQ(b.clip_right, kView + kSpare);
  // Four rows of colours followed by four rows of mask, both at full pitch.
  EXPECT_EQ(f.pool_used, 2 * 4 * kPitch);
  const uint8_t* colours = f.pool;
  const uint8_t* mask = f.pool + 4 * kPitch;
  EXPECT_EQ(colours[105], 5);
  EXPECT_EQ(colours[3 * kPitch + 400], 6);
  EXPECT_EQ(colours[kPitch + 105], 255);
  for (int32_t i = 0; i < 4 * kPitch; ++i) {
    // Rows count from the block's top, so surface row 23 is row 3 here. The end column of draw_row
    // is exclusive: 100 to 110 marks ten pixels, and 400 to 401 one.
    bool changed = (i / kPitch == 0 && i % kPitch >= 100 && i % kPitch < 110) || i == 3 * kPitch + 400;
    ASSERT_EQ(mask[i], changed ? 1 : 0) << i;
  }
  EXPECT_EQ(f.reference[20 * kPitch + 105], 5) << "the reference follows the block";
  EXPECT_EQ(f.prims[2].kind, kCaptureTextured);
}

TEST_F(CapturePixelsTest, UnchangedOrUnreportedRowsGiveNoBlock) {
  open_frame();
  enh_capture_span_end(0, kHeight - 1);  // reported, nothing changed
  enh_capture_span_flush();
  // Drawn after the full report was flushed; before it, the row would have been found and made
  // into a block.
  draw_row(kBack, 50, 0, 10, 1);  // changed, not reported (text)
  enh_capture_span_flush();
  EXPECT_EQ(frame().prim_count, 1);
  EXPECT_EQ(frame().pool_used, 0);
}

TEST_F(CapturePixelsTest, ReportsAreCutToTheFrame) {
  struct Row {
    const char* what;
    int32_t first, last;
    int32_t want_first, want_last;
  } rows[] = {
      {"below 0 and beyond the frame", -5, 100000, 0, kHeight - 1},
      {"the last row only", kHeight - 1, kHeight + 3, kHeight - 1, kHeight - 1},
      {"last below first", 30, 29, -1, -1},
      {"all beyond", kHeight, kHeight + 9, -1, -1},
  };
  open_frame();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    enh_capture_span_end(row.first, row.last);
    // A range that is empty after the cut is stored as -1, not as a reversed pair.
    EXPECT_EQ(capture_state().dirty_first, row.want_first);
    EXPECT_EQ(capture_state().dirty_last, row.want_last);
    // Clears the range, without which the rows expecting -1 would still see the one before.
    enh_capture_span_flush();
  }
}

TEST_F(CapturePixelsTest, AFlushAfterAFlushDoesNothing) {
  open_frame();
  draw_row(kBack, 7, 0, 3, 2);
  enh_capture_span_end(7, 7);
  enh_capture_span_flush();
  enh_capture_span_flush();
  EXPECT_EQ(frame().prim_count, 2);
  // One row of colours and one of mask; a second block would have doubled it.
  EXPECT_EQ(frame().pool_used, 2 * kPitch);
}

TEST_F(CapturePixelsTest, ReportsWithoutAFrameAreNotKept) {
  enh_capture_frame_begin();
  enh_capture_span_end(0, 100);
  EXPECT_EQ(capture_state().dirty_first, -1);
  enh_capture_frame_end(true);
}

TEST_F(CapturePixelsTest, ARunListIntoAnotherBitmapReportsNothing) {
  open_frame();
  // The height of 2000 rules this target out, although its pitch matches.
  target(kOther, kView, kPitch, 2000);  // not a frame of the primary's layout
  enh_capture_run_list_end();
  EXPECT_EQ(capture_state().dirty_first, -1);
  target(kBack, kView);
  enh_capture_run_list_end();
  // A run list brings no row numbers, so the whole height of the frame is marked.
  EXPECT_EQ(capture_state().dirty_first, 0);
  EXPECT_EQ(capture_state().dirty_last, kHeight - 1);
}

TEST_F(CapturePixelsTest, TheClosingFlushMakesTheLastBlock) {
  open_frame();
  draw_row(kBack, 470, 0, 640, 9);
  enh_capture_span_end(470, 470);
  // The range is still pending here, so the end must flush before it publishes.
  enh_capture_frame_end(false);
  ASSERT_EQ(uploads().size(), 1u);
  ASSERT_EQ(uploads()[0].prim_count, 2);
  EXPECT_EQ(uploads()[0].prims[1].kind, kCapturePixels);
  EXPECT_EQ(uploads()[0].prims[1].clip_top, 470);
}

}  // namespace
}  // namespace render3d_test
