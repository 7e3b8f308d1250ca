#include "xfunc/idle_pacer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Idle pacing, on a clock the test moves.

std::int64_t fake_ticks = 0;
int frequency_reads = 0;
std::int64_t fake_now() { return fake_ticks; }
std::int64_t fake_frequency() {
  ++frequency_reads;
  return 1000;  // ticks are milliseconds
}

TEST(IdlePacer, HandsOverAtMostEvery50Ms) {
  fake_ticks = 0;
  frequency_reads = 0;
  IdlePacer pacer({&fake_now, &fake_frequency});
  struct Step {
    std::int64_t at;
    bool monitored;
    bool due;
  };
  const Step steps[] = {
      {0, false, false}, {49, true, false},  {50, true, true},
      {60, true, false}, {99, true, false},  {100, false, false},
      {120, true, true}, {169, true, false}, {170, true, true},
  };
  for (const Step& s : steps) {
    fake_ticks = s.at;
    EXPECT_EQ(pacer.due(s.monitored), s.due) << "at " << s.at;
  }
  EXPECT_EQ(frequency_reads, 1) << "the frequency is read once, at the first idle";
}

}  // namespace
