#pragma once
// The message dialog's layout, from the measured text and labels, at a DPI: the one place both
// dialog backends take their sizes from. Lengths are pixels at 96 DPI scaled by dpi / 96.
#include <algorithm>
#include <cstdint>

struct DialogBox {
  int32_t x, y, w, h;
};

struct DialogLayout {
  DialogBox icon;
  DialogBox text;
  DialogBox buttons[3];
  int32_t content_h;  // the content area; the button strip lies below it
  int32_t client_w, client_h;
};

constexpr int32_t kDialogMargin = 20;
constexpr int32_t kDialogIcon = 32;
constexpr int32_t kDialogTextLeft = 66;
constexpr int32_t kDialogTextWrap = 520;  // the width the text is measured word-wrapped to
constexpr int32_t kDialogTextMin = 260;
constexpr int32_t kDialogButtonH = 28;
constexpr int32_t kDialogButtonMin = 88;
constexpr int32_t kDialogButtonPad = 28;
constexpr int32_t kDialogButtonGap = 8;
constexpr int32_t kDialogStrip = 12;

inline int32_t dialog_scale(int32_t length, int32_t dpi) {
  return static_cast<int32_t>((int64_t{length} * dpi + 48) / 96);
}

// `text_w`, `text_h`: the text measured (already at the DPI); `label_w`: each label's width.
inline DialogLayout dialog_layout(int32_t dpi, int32_t text_w, int32_t text_h, const int32_t* label_w, int32_t count) {
  if (dpi <= 0) dpi = 96;
  auto s = [dpi](int32_t v) { return dialog_scale(v, dpi); };
  DialogLayout l{};
  l.icon = {s(kDialogMargin), s(kDialogMargin), s(kDialogIcon), s(kDialogIcon)};
  int32_t box_w = std::max(s(kDialogTextMin), text_w + s(16));
  int32_t box_h = text_h + s(4);
  int32_t box_y = s(kDialogMargin);
  if (box_h < l.icon.h) box_y += (l.icon.h - box_h) / 2;
  l.text = {s(kDialogTextLeft), box_y, box_w, box_h};
  l.content_h = std::max(l.icon.h, box_h) + 2 * s(kDialogMargin);

  count = std::clamp(count, 1, 3);
  int32_t widths[3] = {};
  int32_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    widths[i] = std::max(s(kDialogButtonMin), label_w[i] + s(kDialogButtonPad));
    total += widths[i] + (i > 0 ? s(kDialogButtonGap) : 0);
  }
  l.client_w = std::max(l.text.x + l.text.w + s(kDialogMargin), total + 2 * s(kDialogMargin));
  l.client_h = l.content_h + s(kDialogStrip) + s(kDialogButtonH) + s(kDialogStrip);
  int32_t x = l.client_w - s(kDialogMargin) - total;
  for (int32_t i = 0; i < count; ++i) {
    l.buttons[i] = {x, l.content_h + s(kDialogStrip), widths[i], s(kDialogButtonH)};
    x += widths[i] + s(kDialogButtonGap);
  }
  return l;
}
