// Surfaces: creation and layout (spare columns, pitch), the primary's one back buffer, reference
// counts and release, locks and descriptions, colour keys, palettes, flips, unknown objects and
// the full table.
#include <cstdio>
#include <string>

#include "tests/devices/ddraw/ddraw_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

// Checks surfaces through the guest methods and, next to that, through the emulation's own table,
// which the tests index in creation order. Helpers hand a pre-filled description to Lock or
// GetSurfaceDesc and read back the fields of interest, so an unwritten field stands out. A primary
// with a back buffer takes two neighbouring entries, and flips, palettes and release treat the two
// as a pair. Present counters show which calls reach the screen. The last tests fill the table or
// ask for too much and expect a fatal stop.
class DdrawSurfaceTest : public DdrawTest {
 protected:
  struct Desc {
    uint32_t size, flags, height, width, pitch, surface, format_size, format_flags, bits, caps;
  };
  Desc lock(uint32_t object, uint32_t* result = nullptr) {
    uint32_t d = scratch(kDdSurfaceDescBytes);
    std::memset(guest_ptr(d), 0xAB, kDdSurfaceDescBytes);
    uint32_t r = com(object, kSurfLock, {0, d, 1, 0});
    if (result) *result = r;
    return read_desc(d);
  }
  Desc surface_desc(uint32_t object) {
    uint32_t d = scratch(kDdSurfaceDescBytes);
    std::memset(guest_ptr(d), 0xAB, kDdSurfaceDescBytes);
    EXPECT_EQ(com(object, kSurfGetSurfaceDesc, {d}), kDdOk);
    return read_desc(d);
  }
  // Picks the fields by their byte offsets in the 108-byte record; height comes before width
  // there, which the order of the struct follows.
  static Desc read_desc(uint32_t d) {
    return {guest_r32(d),      guest_r32(d + 4),  guest_r32(d + 8),  guest_r32(d + 12), guest_r32(d + 16),
            guest_r32(d + 36), guest_r32(d + 72), guest_r32(d + 76), guest_r32(d + 84), guest_r32(d + 104)};
  }
  // Looks the count up in the palette table without an AddRef or Release, which would change what
  // is being measured. A palette not in the table counts as 0.
  uint32_t palette_count(uint32_t palette) {
    const EmuPalette& t = ddraw_palettes();
    for (uint32_t i = 0; i < t.used; ++i) {
      if (t.object[i] == palette) return static_cast<uint32_t>(t.ref_count[i]);
    }
    return 0;
  }
};

TEST_F(DdrawSurfaceTest, LayoutFollowsTheWidth) {
  struct Row {
    const char* what;
    uint32_t width, height, caps;
    uint32_t want_width, want_height, pitch, spare;
  };
  // A 640-wide surface has 104 spare columns on either side: 104 + 640 + 104 = 848. The 641 row
  // shows that this is not done for every width from 640 up, and the primary row that a requested
  // 17x9 gives way to the display mode.
  const Row rows[] = {
      {"640 wide: spare columns", 640, 480, 0x840, 640, 480, 848, 104},
      {"320 wide", 320, 200, 0x840, 320, 200, 320, 0},
      {"641 wide", 641, 3, 0x40, 641, 3, 641, 0},
      {"primary takes the display mode", 17, 9, 0x200, 640, 480, 848, 104},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    uint32_t s = create_surface(row.width, row.height, row.caps);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(guest_r32(s), ddraw_method_tables().surface);
    // Only the table pointer is set in the guest object; the surface's data lies in the host-side
    // entry.
    for (uint32_t k = 4; k < 16; k += 4) EXPECT_EQ(guest_r32(s + k), 0u);
    const EmuSurface& e = surface(s);
    EXPECT_EQ(e.spare, row.spare);
    Desc d = lock(s);
    EXPECT_EQ(d.size, 108u);
    EXPECT_EQ(d.flags, 0x100Fu);
    EXPECT_EQ(d.width, row.want_width);
    EXPECT_EQ(d.height, row.want_height);
    EXPECT_EQ(d.pitch, row.pitch);
    EXPECT_EQ(d.surface, e.pixels);
    EXPECT_EQ(d.format_size, 32u);
    EXPECT_EQ(d.format_flags, 0x60u);
    EXPECT_EQ(d.bits, 8u);
    // The caps come back as they were requested, even for the primary, whose size was replaced.
    EXPECT_EQ(d.caps, row.caps);
    Desc g = surface_desc(s);
    EXPECT_EQ(g.pitch, row.pitch);
    EXPECT_EQ(g.surface, e.pixels);
    // The whole block, spare columns included, starts cleared.
    for (uint8_t b : block_of(s)) ASSERT_EQ(b, 0u);
  }
}

TEST_F(DdrawSurfaceTest, PixelsStartAfterTheLeftSpareColumnsOfTheirBlock) {
  uint32_t s = create_surface(640, 480);
  // Saved before the release, since the surface entry is gone afterwards.
  uint32_t pixels = surface(s).pixels;
  ASSERT_EQ(com(s, kSurfRelease), 0u);
  // The block that held the surface begins 104 bytes before its pixels: the same request is served
  // from exactly there.
  EXPECT_EQ(guest_heap_alloc(848 * 480), pixels - 104);
}

TEST_F(DdrawSurfaceTest, CreationIsLogged) {
  CapturedLog log;
  uint32_t plain = create_surface(320, 200, 0x840);
  // Asks for two back buffers, and the log repeats that request although a single one is made.
  uint32_t primary = create_surface(0, 0, 0x218, 0x21, 2);
  char line[128];
  // The address in the log is that of the visible pixels, not of the block, which for a 640-wide
  // surface begins 104 bytes earlier.
  std::snprintf(line, sizeof line, "CreateSurface 320x200 caps 840 back 0 mem %08x", surface(plain).pixels);
  EXPECT_TRUE(log.has(line)) << line;
  std::snprintf(line, sizeof line, "CreateSurface 640x480 caps 218 back 2 mem %08x (+ back buffer)",
                surface(primary).pixels);
  EXPECT_TRUE(log.has(line)) << line;
}

TEST_F(DdrawSurfaceTest, APrimaryGetsExactlyOneBackBufferWhateverTheCount) {
  uint32_t primary = create_surface(0, 0, 0x218, 0x21, 2);
  ASSERT_EQ(ddraw_surface_count(), 2u);
  // The back buffer takes the entry right after its primary, so here it is at index 1.
  const EmuSurface* back = ddraw_surface_at(1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->back_buffer, 1u);
  EXPECT_EQ(back->caps, 0x4u);
  EXPECT_EQ(back->pitch, 848u);
  EXPECT_EQ(back->spare, 104u);
  EXPECT_NE(back->pixels, surface(primary).pixels);
  EXPECT_EQ(ddraw_state().primary, 0);

  uint32_t out = scratch(4);
  EXPECT_EQ(com(primary, kSurfGetAttachedSurface, {0x12345678, out}), kDdOk);
  EXPECT_EQ(guest_r32(out), back->object);
  // GetAttachedSurface adds a count for the caller to the one from creation, so the caller has to
  // release what it got.
  EXPECT_EQ(back->ref_count, 2);

  uint32_t plain = create_surface(16, 16);
  // A marker value, to show that the failing call leaves the output word alone.
  guest_w32(out, 0xFEEDu);
  EXPECT_EQ(com(plain, kSurfGetAttachedSurface, {0, out}), kDdErrNotFound);
  EXPECT_EQ(guest_r32(out), 0xFEEDu);
}

TEST_F(DdrawSurfaceTest, ABackBufferCountWithoutItsFlagMakesNone) {
  // The flags lack the 0x20 that the other primaries with a back buffer pass, so the count of 1 in
  // the description must be ignored.
  uint32_t primary = create_surface(0, 0, 0x218, 0x1, 1);
  EXPECT_EQ(ddraw_surface_count(), 1u);
  EXPECT_EQ(com(primary, kSurfGetAttachedSurface, {0, scratch(4)}), kDdErrNotFound);
}

TEST_F(DdrawSurfaceTest, PrimaryGetReportsThePrimary) {
  uint32_t w = 1, h = 2, p = 3;
  // With no primary the answer is 0 and the output words keep their values.
  EXPECT_EQ(ddraw_primary_get(&w, &h, &p), 0u);
  EXPECT_EQ(w, 1u);
  // Puts an ordinary surface at index 0, so an answer taken simply from the first entry would be
  // caught.
  create_surface(320, 200);
  uint32_t primary = create_primary(true);
  EXPECT_EQ(ddraw_primary_get(&w, &h, &p), surface(primary).pixels);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  EXPECT_EQ(p, 848u);
}

TEST_F(DdrawSurfaceTest, FlipSwapsThePixelBlocksAndPresentsEveryTime) {
  uint32_t primary = create_primary(true);
  // Pixel addresses, not objects: a flip exchanges these while both objects keep their identity,
  // so they are saved before the first flip.
  uint32_t front = surface(primary).pixels;
  uint32_t back = ddraw_surface_at(1)->pixels;
  EXPECT_EQ(com(primary, kSurfFlip, {0, 1}), kDdOk);
  EXPECT_EQ(surface(primary).pixels, back);
  EXPECT_EQ(ddraw_surface_at(1)->pixels, front);
  EXPECT_EQ(present_stats().kind[kPresentFlip], 1u);
  // A second flip must restore the first arrangement, since only two blocks are exchanged.
  EXPECT_EQ(com(primary, kSurfFlip, {0, 1}), kDdOk);
  EXPECT_EQ(surface(primary).pixels, front);
  EXPECT_EQ(ddraw_surface_at(1)->pixels, back);
  EXPECT_EQ(present_stats().kind[kPresentFlip], 2u);
  // A Lock after a flip reports the block now shown.
  EXPECT_EQ(lock(primary).surface, front);

  // Without a back buffer a flip still presents.
  uint32_t plain = create_surface(8, 8);
  uint32_t pixels = surface(plain).pixels;
  EXPECT_EQ(com(plain, kSurfFlip, {0, 0}), kDdOk);
  EXPECT_EQ(surface(plain).pixels, pixels);
  EXPECT_EQ(present_stats().kind[kPresentFlip], 3u);
}

TEST_F(DdrawSurfaceTest, UnlockPresentsOnlyThePrimary) {
  uint32_t plain = create_surface(8, 8);
  uint32_t primary = create_primary(true);
  EXPECT_EQ(com(plain, kSurfUnlock, {0}), kDdOk);
  // Index 2, because the plain surface has 0 and the primary 1.
  EXPECT_EQ(com(ddraw_surface_at(2)->object, kSurfUnlock, {0}), kDdOk);  // the back buffer
  EXPECT_EQ(present_stats().kind[kPresentUnlock], 0u);
  EXPECT_EQ(com(primary, kSurfUnlock, {0}), kDdOk);
  EXPECT_EQ(present_stats().kind[kPresentUnlock], 1u);
}

TEST_F(DdrawSurfaceTest, ReleaseCountsDownAndFreesOnlyAtZero) {
  uint32_t a = create_surface(8, 8);
  uint32_t b = create_surface(16, 16);
  uint32_t c = create_surface(24, 24);
  // Raises the count to 2, so the first release below must leave all three surfaces in place and
  // only the second removes one.
  EXPECT_EQ(com(b, kSurfAddRef), 2u);
  EXPECT_EQ(com(b, kSurfRelease), 1u);
  EXPECT_EQ(ddraw_surface_count(), 3u);
  EXPECT_EQ(com(b, kSurfRelease), 0u);
  ASSERT_EQ(ddraw_surface_count(), 2u);
  EXPECT_EQ(ddraw_surface_at(0)->object, a);
  EXPECT_EQ(ddraw_surface_at(1)->object, c);  // the gap is closed
  EXPECT_EQ(ddraw_surface_find(b), nullptr);
  EXPECT_EQ(com(b, kSurfRelease), 0u);  // no longer known
}

TEST_F(DdrawSurfaceTest, ReleasingThePrimaryTakesItsBackBufferAlong) {
  uint32_t before = create_surface(8, 8);
  uint32_t primary = create_primary(true);
  uint32_t after = create_surface(24, 24);
  // The order in the table is plain surface, primary, back buffer, then the later surface.
  uint32_t back = ddraw_surface_at(2)->object;
  EXPECT_EQ(ddraw_state().primary, 1);

  // The back buffer alone is never freed.
  EXPECT_EQ(com(back, kSurfRelease), 0u);
  // The count already stands at 0 and must stay there, not go negative.
  EXPECT_EQ(com(back, kSurfRelease), 0u);
  EXPECT_EQ(ddraw_surface_count(), 4u);
  EXPECT_EQ(ddraw_surface_at(2)->ref_count, 0);

  EXPECT_EQ(com(primary, kSurfRelease), 0u);
  // Both entries of the pair go in one release although the back buffer's own count was already 0;
  // the later surface closes up from index 3 to 1.
  ASSERT_EQ(ddraw_surface_count(), 2u);
  EXPECT_EQ(ddraw_surface_at(0)->object, before);
  EXPECT_EQ(ddraw_surface_at(1)->object, after);
  // The index must be reset with the entry, or it would name the surface that has moved into index
  // 1.
  EXPECT_EQ(ddraw_state().primary, -1);
  EXPECT_EQ(ddraw_primary_get(nullptr, nullptr, nullptr), 0u);
}

TEST_F(DdrawSurfaceTest, ThePrimaryIndexFollowsEntriesThatMove) {
  uint32_t first = create_surface(8, 8);
  create_primary(false);
  EXPECT_EQ(ddraw_state().primary, 1);
  // Removing index 0 shifts the primary down from 1, and the stored index has to shift with it.
  EXPECT_EQ(com(first, kSurfRelease), 0u);
  EXPECT_EQ(ddraw_state().primary, 0);
}

TEST_F(DdrawSurfaceTest, ReleaseHandsTheAttachedPaletteBack) {
  uint32_t s = create_surface(8, 8);
  uint32_t pal = create_palette([](uint32_t) { return 0u; });
  EXPECT_EQ(com(s, kSurfSetPalette, {pal}), kDdOk);
  // One count from the creation and one from the surface.
  EXPECT_EQ(palette_count(pal), 2u);
  EXPECT_EQ(com(s, kSurfRelease), 0u);
  EXPECT_EQ(palette_count(pal), 1u);
}

TEST_F(DdrawSurfaceTest, SetPaletteTakesACountOnlyWhenThePaletteChanges) {
  uint32_t primary = create_primary(true);
  uint32_t back = ddraw_surface_at(1)->object;
  uint32_t p1 = create_palette([](uint32_t) { return 0u; });
  uint32_t p2 = create_palette([](uint32_t) { return 0u; });
  uint32_t out = scratch(4);

  EXPECT_EQ(com(primary, kSurfGetPalette, {out}), kDdErrNoPaletteAttached);
  EXPECT_EQ(guest_r32(out), 0u);

  EXPECT_EQ(com(primary, kSurfSetPalette, {p1}), kDdOk);
  EXPECT_EQ(palette_count(p1), 2u);
  EXPECT_EQ(surface(back).palette, p1);  // the back buffer follows, without a count
  // Attaching the same palette again must not add a count, because detaching later gives back just
  // one.
  EXPECT_EQ(com(primary, kSurfSetPalette, {p1}), kDdOk);
  EXPECT_EQ(palette_count(p1), 2u);
  EXPECT_EQ(com(primary, kSurfGetPalette, {out}), kDdOk);
  EXPECT_EQ(guest_r32(out), p1);
  EXPECT_EQ(palette_count(p1), 2u);  // GetPalette takes no count

  // The old palette gives up the primary's count and the new one gains it, so the two go from 2
  // and 1 to 1 and 2.
  EXPECT_EQ(com(primary, kSurfSetPalette, {p2}), kDdOk);
  EXPECT_EQ(palette_count(p1), 1u);
  EXPECT_EQ(palette_count(p2), 2u);
  EXPECT_EQ(surface(back).palette, p2);

  // Detaching hands the palette back.
  EXPECT_EQ(com(primary, kSurfSetPalette, {0}), kDdOk);
  EXPECT_EQ(palette_count(p2), 1u);
  EXPECT_EQ(surface(back).palette, 0u);
  EXPECT_EQ(com(primary, kSurfGetPalette, {out}), kDdErrNoPaletteAttached);
}

TEST_F(DdrawSurfaceTest, SetPaletteWithAnUnknownPaletteAttachesItWithoutACount) {
  uint32_t s = create_surface(8, 8);
  // No palette was created at this address. The surface keeps the number as given, and with no
  // table entry there is no count to raise.
  EXPECT_EQ(com(s, kSurfSetPalette, {0x777770}), kDdOk);
  EXPECT_EQ(surface(s).palette, 0x777770u);
}

TEST_F(DdrawSurfaceTest, SetColorKeyReadsTheLowValue) {
  uint32_t s = create_surface(8, 8);
  uint32_t key = scratch(8);
  guest_w32(key, 0x1234);
  guest_w32(key + 4, 0x1234);
  EXPECT_EQ(com(s, kSurfSetColorKey, {8, key}), kDdOk);
  EXPECT_EQ(surface(s).has_color_key, 1u);
  EXPECT_EQ(surface(s).color_key, 0x1234u);
  // A null key pointer removes the key and also zeroes the stored value.
  EXPECT_EQ(com(s, kSurfSetColorKey, {8, 0}), kDdOk);
  EXPECT_EQ(surface(s).has_color_key, 0u);
  EXPECT_EQ(surface(s).color_key, 0u);
}

TEST_F(DdrawSurfaceTest, GetPixelFormatDescribesEightBitPaletteIndexedPixels) {
  uint32_t s = create_surface(8, 8);
  uint32_t f = scratch(32);
  // Filled first, so the zeros expected in the last 16 bytes must have been written by the call.
  std::memset(guest_ptr(f), 0xAB, 32);
  EXPECT_EQ(com(s, kSurfGetPixelFormat, {f}), kDdOk);
  EXPECT_EQ(guest_r32(f), 32u);
  EXPECT_EQ(guest_r32(f + 4), 0x60u);
  EXPECT_EQ(guest_r32(f + 8), 0u);
  EXPECT_EQ(guest_r32(f + 12), 8u);
  for (uint32_t k = 16; k < 32; ++k) EXPECT_EQ(guest_r8(f + k), 0u);
}

TEST_F(DdrawSurfaceTest, UnknownObjectsGetTheirMethodsFailureAnswers) {
  create_surface(8, 8);
  const uint32_t unknown = 0x7A0000;
  // Writing the surface table's address here makes the number callable as an object. The dispatch
  // reaches the real methods, and it is their lookup of the surface that fails.
  guest_w32(unknown, ddraw_method_tables().surface);
  uint32_t out = scratch(4);
  uint32_t desc = scratch(kDdSurfaceDescBytes);
  struct Row {
    const char* what;
    uint32_t answer;
    uint32_t want;
  };
  // Set before the array below, because the calls run while the array is being initialised, in row
  // order.
  guest_w32(out, 0xFEED);
  // Drawing and locking report an error, while calls such as SetPalette and Unlock answer 0 even
  // for an unknown object; both kinds are part of the expected behaviour.
  const Row rows[] = {
      {"Blt", com(unknown, kSurfBlt, {0, 0, 0, 0, 0}), kDdErrGeneric},
      {"BltFast", com(unknown, kSurfBltFast, {0, 0, 0, 0, 0}), kDdErrGeneric},
      {"Flip", com(unknown, kSurfFlip, {0, 0}), kDdErrGeneric},
      {"Lock", com(unknown, kSurfLock, {0, desc, 0, 0}), kDdErrGeneric},
      {"GetAttachedSurface", com(unknown, kSurfGetAttachedSurface, {0, out}), kDdErrNotFound},
      {"AddRef", com(unknown, kSurfAddRef), 1},
      {"Release", com(unknown, kSurfRelease), 0},
      {"SetColorKey", com(unknown, kSurfSetColorKey, {0, 0}), 0},
      {"SetPalette", com(unknown, kSurfSetPalette, {0}), 0},
      {"Unlock", com(unknown, kSurfUnlock, {0}), 0},
  };
  for (const Row& row : rows) EXPECT_EQ(row.answer, row.want) << row.what;
  // GetAttachedSurface left the marker in place, in contrast to GetPalette in the next call, which
  // fails too but writes 0.
  EXPECT_EQ(guest_r32(out), 0xFEEDu);
  EXPECT_EQ(com(unknown, kSurfGetPalette, {out}), kDdErrNoPaletteAttached);
  EXPECT_EQ(guest_r32(out), 0u);

  // GetSurfaceDesc of an unknown surface describes the display mode.
  ASSERT_EQ(com(dd, kDdSetDisplayMode, {320, 240, 8}), kDdOk);
  // The mode was changed from its starting 640x480 first, so a description with fixed values would
  // fail here.
  Desc d = surface_desc(unknown);
  EXPECT_EQ(d.width, 320u);
  EXPECT_EQ(d.height, 240u);
  EXPECT_EQ(d.pitch, 320u);
  EXPECT_EQ(d.surface, 0u);
  EXPECT_EQ(d.caps, 0u);
  EXPECT_EQ(d.bits, 8u);
}

TEST_F(DdrawSurfaceTest, ACreationThatFinds62EntriesInUseIsAFatalStop) {
  // The limit is tested before a creation and not after it. With 61 in use the primary is still
  // let through, and as it takes two entries the table ends at 63, one more than plain surfaces
  // can reach.
  for (int i = 0; i < 61; ++i) create_surface(4, 4);
  create_primary(true);  // 61 in use: the primary and its back buffer make 63
  EXPECT_EQ(ddraw_surface_count(), 63u);
  EXPECT_EQ(fatal_message_of([&] { create_surface(4, 4); }), "too many surfaces");
  // The refused creation must not have added an entry before stopping.
  EXPECT_EQ(ddraw_surface_count(), 63u);
}

// The product is 10,000,000,000, which cut to 32 bits would be 1,410,065,408, so a size check made
// after the multiplication would compare the wrong number.
TEST_F(DdrawSurfaceTest, ASurfaceLargerThanTheGuestHeapIsAFatalStop) {
  // 100000 x 100000 bytes would wrap a 32-bit size; it is refused before anything is made.
  EXPECT_EQ(fatal_message_of([&] { create_surface(100000, 100000); }), "CreateSurface 100000x100000: surface too large");
  EXPECT_EQ(ddraw_surface_count(), 0u);
}

TEST_F(DdrawSurfaceTest, TheSixtySecondPlainSurfaceIsTheLast) {
  // The 62nd creation still finds 61 in use and succeeds; the next one finds 62 and stops.
  for (int i = 0; i < 62; ++i) create_surface(4, 4);
  EXPECT_EQ(fatal_message_of([&] { create_surface(4, 4); }), "too many surfaces");
}

}  // namespace
