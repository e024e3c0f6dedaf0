// The fatal stop's dialog text: the reason as logged, a plain sentence for the kinds of stop the
// player can act on, the game address, the game's own message, the copy and the log.
#include "host/shell/fatal_dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FatalDialogText, NamesTheReasonAndWhatItMeans) {
  struct Case {
    const char* message;
    const char* sentence;  // the plain sentence expected after the reason, or nullptr for none
  };
  const Case cases[] = {
      {"dispatch to unmapped address 00000000", "The game's code went to a place this program has no routine for"},
      {"no recompiled function at 0049f000", "The game's code went to a place this program has no routine for"},
      {"call to empty stub 0b000010", "The game called a system function this program does not provide yet."},
      {"x87 d9 /7 at 00412345 not implemented", "The game's code used a processor instruction"},
      {"trap at 00430000: integer division by zero", "The game's code met a processor fault"},
      {"sound: bank file SIMDATA/SOUNDBNK/TRAFFC.BNK is damaged: header", "A file of your copy of the game is damaged"},
      {"track: track file AL1.TRI refused: bad count", "A file of your copy of the game is damaged"},
      {"guest heap exhausted (4096 bytes requested)", "The program ran out of room for the game."},
      {"handle table full", "The program ran out of room for the game."},
      {"settings: the settings file \"gamedata/config/config.dat\" cannot be read (it is a folder or may not be read)",
       "A file the game needs is there but cannot be read"},
      {"window: mode change asked for on the window thread", nullptr},
  };
  for (const Case& k : cases) {
    std::string text = host_fatal_dialog_text(k.message, 0x00476720u, "", "C:\\Games\\Torvo", "C:\\U\\kvrpv.log");
    std::string head = std::string("The game had to be stopped:\n\n    ") + k.message + "\n\n";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    std::string after = text.substr(head.size());
    if (k.sentence) {
      EXPECT_EQ(after.rfind(k.sentence, 0), 0u) << text;
    } else {
      EXPECT_EQ(after.rfind("It happened in a call that returns to the game's code at 00476720.\n\n", 0), 0u) << text;
    }
    EXPECT_NE(text.find("\n\nIt happened in a call that returns to the game's code at 00476720.\n\nYour copy of the "
                        "game:\n    C:\\Games\\Torvo\n\nThe log has the details:\n    C:\\U\\kvrpv.log"),
              std::string::npos)
        << text;
  }
}

TEST(FatalDialogText, LeavesOutWhatIsNotKnown) {
  // No guest thread (address 0), no game message, no game folder yet: only the reason and the log.
  EXPECT_EQ(host_fatal_dialog_text("too many guest threads", 0, "", "", "/u/kvrpv.log"),
            "The game had to be stopped:\n\n    too many guest threads\n\nThe log has the details:\n    /u/kvrpv.log");
  // The game's own message, when it gave one before the stop, is repeated.
  EXPECT_EQ(host_fatal_dialog_text("misc area exhausted", 0x401234, "Cannot load the car.", "/g", "/u/kvrpv.log"),
            "The game had to be stopped:\n\n    misc area exhausted\n\nThe program ran out of room for the game.\n\n"
            "It happened in a call that returns to the game's code at 00401234.\n\nThe game's own message before it "
            "stopped:\n    Cannot load the car.\n\nYour copy of the game:\n    /g\n\nThe log has the details:\n    "
            "/u/kvrpv.log");
}

}  // namespace
