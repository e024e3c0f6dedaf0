// The credits: five pictures from one shape file, each faded in and out, turned by Enter, Space,
// the left button or 2000 ticks; Esc, the right button or the link barrier end them early. The
// music the caller started is fed meanwhile, then faded out and closed.
#include "game/screens/options/options.h"
#include "game/screens/options/options_screen.h"

#include "game/lib/crt/crt_format.h"
#include "host/runtime/log.h"

namespace credits_screen {
constexpr uint32_t kSelf = kScrCredits;
constexpr uint32_t kButtonLeft = 1, kButtonRight = 2;

class Credits : OptionsScreenCalls {
 public:
  Credits(GuestCpuState& c, uint32_t palette, uint32_t page_name)
      : OptionsScreenCalls(c, kSelf), palette_(palette), page_name_(page_name) {}

  void run() {
    archive_ = regs(kFeLoadShapeFile, kCreditsShapeFile);
    load_palette(palette_, find(archive_, kCreditsPaletteShape));
    plain(kFeMusicPrebuffer);
    for (uint32_t page = 1; page <= kCreditsPages; ++page) {
      show(page);
      wait();
      fade_out();
      plain(kFeMusicPrebuffer);
      if (leave_) break;
      guest_loop_tick();
    }
    plain(kPalFreeInverseCube);
    plain(kFeMusicFadeOut);
    fade_out();
    plain(kFeMusicClose);
    stack(kMemFree, {archive_});
    plain(kFeMouseNotePosition);
  }

 private:
  void show(uint32_t page) {
    begin_screen();
    // The page name is measured first: a pattern whose name would not fit the buffer is a stop
    // naming it, not a write past the buffer.
    guest_w32(page_name_ + kCreditsPageNameBytes, page);
    CrtFormatSink measure;
    crt_format(measure, kCreditsPagePattern, page_name_ + kCreditsPageNameBytes);
    if (measure.length >= kCreditsPageNameBytes)
      host_fatal("credits: the page name \"%s\" does not fit its %u-byte buffer", measure.text.c_str(),
                 kCreditsPageNameBytes);
    stack(kRtSprintf, {page_name_, kCreditsPagePattern, page});
    draw(archive_, page_name_);
    stack(kGfxBeginBack, {});
    stack(kShapeDraw, {guest_r32(guest_r32(kMenuScreenBitmap) + kOptBitmapImage), 0, 0});
    plain(kSysPrePresentNop);
    stack(kGfxPresent, {});
    fade_in(palette_);
    guest_w32(kMusicNumberCounter, 0);
  }

  void wait() {
    for (;;) {
      plain(kFeMusicPump);
      uint32_t b = buttons();
      if (pointer_visible()) {
        b = poll_slot() & 0xFFFF;
        guest_w16(kMenuMouseButtons, static_cast<uint16_t>(b));
      }
      if (b == 0) released_ = true;
      const uint32_t k = call_eax(c_, kMenuReadKey, kSelf, 0) & 0xFFFF;
      if (k == kMenuKeyEsc || (b == kButtonRight && released_) || guest_r16(kLinkHostBarrier) == 1) {
        leave_ = true;
        return;
      }
      if (k == kMenuKeyEnter || k == kMenuKeySpace || (b == kButtonLeft && released_) ||
          guest_rs32(kMusicNumberCounter) > static_cast<int32_t>(kCreditsPageTicks))
        return;
      guest_loop_tick();
    }
  }

  uint32_t palette_, page_name_;
  uint32_t archive_ = 0;
  bool leave_ = false, released_ = false;
};
}  // namespace credits_screen

void scr_credits(GuestCpuState& c) {
  KeepAllButEax keep(c);
  GuestFrame frame(c, kFePaletteBufferBytes + 16);
  credits_screen::Credits credits(c, frame.at(0), frame.at(kFePaletteBufferBytes));
  credits.run();
  ret(c);
}
