// The link code's texts with no place in the game's data (its popups), written into the link
// code's stand-in area at load, and the popup helper that picks the language in use.
#include <cstring>

#include "game/frontend/fe_keys.h"
#include "game/lib/sys/sys_thread.h"
#include "game/link/session/link_calls.h"

namespace {
struct PopupTexts {
  const char* first;
  const char* second;
};
// Indexed by the kLinkPopup numbers.
constexpr PopupTexts kPopupTexts[kLinkPopupCount] = {
    {"Waiting for the other players...", "Warte auf die anderen Spieler..."},
    {"The race could not be started.", "Das Rennen konnte nicht starten."},
    {"No connection type is available.", "Keine Verbindungsart verfuegbar."},
    {"Your game is open for players.", "Dein Spiel ist offen."},
    {"The game could not be hosted.", "Das Spiel konnte nicht starten."},
    {"The game could not be joined.", "Beitritt nicht moeglich."},
    {"Joining the game...", "Trete dem Spiel bei..."},
    {"Joining was cancelled.", "Beitritt abgebrochen."},
    {"No connection to the host.", "Keine Verbindung zum Gastgeber."},
    {"You have joined the game.", "Du bist dem Spiel beigetreten."},
};
void texts_put(uint32_t at, const char* text) {
  const size_t n = std::strlen(text);
  for (size_t i = 0; i < n && i + 1 < kLinkPopupTextBytes; ++i) guest_w8(at + static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]));
}
// The game's set-up values of a network game: the application identifier every machine of the
// game gives its session, the two role tags (the watcher's begins with V) and the names of the
// memory blocks the set-up allocates.
constexpr uint8_t kAppId[16] = {0x4B, 0x56, 0x52, 0x50, 0x56, 0x2D, 0x4C, 0x49, 0x4E, 0x4B, 0x01, 0x00, 0x96, 0x19, 0x10, 0x24};
void texts_put_short(uint32_t at, const char* text, uint32_t bytes) {
  for (uint32_t i = 0; text[i] != 0 && i + 1 < bytes; ++i) guest_w8(at + i, static_cast<uint8_t>(text[i]));
}
}  // namespace

void link_session_stand_in_write() {
  for (uint32_t i = 0; i < 16; ++i) guest_w8(kLinkAppId + i, kAppId[i]);
  // Link delays by half round trip: the measured ticks plus a margin of four, so the rings are
  // primed with at least two words more than the slowest machine needs.
  for (uint32_t n = 0; n < kLinkRoundTripEntries; ++n) guest_w32(kLinkRoundTrips + 4 * n, n + 4);
  texts_put_short(kLinkRacerTag, "RACER", 16);
  texts_put_short(kLinkWatcherTag, "VIEWER", 16);
  texts_put_short(kLinkConnTypesName, "link connection types", 24);
  texts_put_short(kLinkFoundGamesName, "link found games", 24);
  texts_put_short(kLinkPlayerEntriesName, "link player entries", 24);
  texts_put_short(kLinkIpxNames, "IPX network", kLinkIpxNameBytes);
  texts_put_short(kLinkIpxNames + kLinkIpxNameBytes, "IPX-Netzwerk", kLinkIpxNameBytes);
  for (uint32_t k = 0; k < kLinkPopupCount; ++k) {
    texts_put(link_popup_text(k, 0), kPopupTexts[k].first);
    texts_put(link_popup_text(k, 1), kPopupTexts[k].second);
  }
}

void link_popup(GuestCpuState& c, uint32_t from, uint32_t popup, int32_t ticks) {
  const uint32_t language = guest_r16(kLanguageFlag) != 0 ? 1 : 0;
  const uint32_t ebx = c.ebx;
  link_call_regs(c, kMenuPopupMessage, from, link_popup_text(popup, language), static_cast<uint32_t>(ticks));
  c.ebx = ebx;
}

void link_lock(GuestCpuState& c, uint32_t from) { call_args(c, kThreadLockMutex, from, {guest_r32(kLinkMutex)}); }
void link_unlock(GuestCpuState& c, uint32_t from) { call_args(c, kThreadUnlockMutex, from, {guest_r32(kLinkMutex)}); }
