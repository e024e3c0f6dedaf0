// The stream, music choice and movie components are in the program's merged routine table at
// their addresses, so every caller of those addresses reaches them.
#include "host/runtime/routine_table.h"
#include "tests/kit/guest_test.h"

TEST(SoundMovieRoutinesTest, EveryRowIsInTheMergedTableAtItsAddress) {
  const RoutineTableView table = routine_table();
  struct Component {
    const RoutineRow* rows;
    size_t count;
  };
  for (const Component& c : {Component{snd_stream_routines, snd_stream_routine_count},
                             Component{snd_music_routines, snd_music_routine_count},
                             Component{snd_movie_routines, snd_movie_routine_count}}) {
    for (size_t i = 0; i < c.count; ++i) {
      const RoutineRow& row = c.rows[i];
      const RoutineRow* found = nullptr;
      for (size_t k = 0; k < table.count; ++k) {
        if (table.rows[k].address == row.address) found = &table.rows[k];
      }
      ASSERT_NE(found, nullptr) << row.name;
      EXPECT_EQ(found->routine, row.routine) << row.name;
      EXPECT_STREQ(found->name, row.name);
    }
  }
}
