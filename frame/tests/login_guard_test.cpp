// The count of failed telnet logins: per source address and over all, five
// within a minute lock out until that minute is over.
#include <gtest/gtest.h>

#include <vector>

#include "frame/monitor/login_guard.h"

namespace {

constexpr ULONG A = 0x0A000001, B = 0x0A000002, C = 0x0A000003;
constexpr ULONG kMinute = CLoginGuard::WINDOW;

struct step {
  ULONG address;
  ULONG at;
  bool may_check;                 // before the failure is counted
  CLoginGuard::lockout locks = CLoginGuard::NONE;  // what the failure locks, when it may be checked
};

void RunSteps(const char* name, const std::vector<step>& steps) {
  CLoginGuard g;
  int i = 0;
  for (const step& s : steps) {
    SCOPED_TRACE(testing::Message() << name << ", step " << i++);
    EXPECT_EQ(s.may_check, g.MayCheck(s.address, s.at));
    if (s.may_check) {
      EXPECT_EQ(s.locks, g.Failed(s.address, s.at));
    }
  }
}

using L = CLoginGuard;

TEST(LoginGuard, FiveFailuresWithinAMinuteLockUntilItIsOver) {
  RunSteps("one source",
      {{A, 0, true, L::NONE}, {A, 100, true, L::NONE}, {A, 200, true, L::NONE}, {A, 300, true, L::NONE},
       {A, 400, true, L::ALL},
       // Refused unchecked to the end of the minute that began at 0.
       {A, 500, false}, {A, kMinute - 1, false},
       // Then a new count.
       {A, kMinute, true, L::NONE}});
  RunSteps("failures spread wider than a minute never lock",
      {{A, 0, true, L::NONE}, {A, 2000, true, L::NONE}, {A, 4000, true, L::NONE}, {A, 5999, true, L::NONE},
       {A, 6000, true, L::NONE}, {A, 8000, true, L::NONE}, {A, 10000, true, L::NONE}, {A, 11999, true, L::NONE},
       {A, 12000, true, L::NONE}});
  RunSteps("several sources count together",
      {{A, 0, true, L::NONE}, {B, 10, true, L::NONE}, {C, 20, true, L::NONE}, {B, 30, true, L::NONE},
       {C, 40, true, L::ALL}, {A, 50, false}, {B, 60, false}, {0x0A0000FF, 70, false},
       {B, kMinute + 1, true, L::NONE}});
  RunSteps("a source locks out on its own while the minute over all is new",
      {{B, 0, true, L::NONE}, {A, 100, true, L::NONE}, {A, 200, true, L::NONE}, {A, 300, true, L::NONE},
       {A, kMinute, true, L::NONE},        // the window over all starts again here
       {A, kMinute + 50, true, L::SOURCE},  // A's fifth within its own minute
       {A, kMinute + 60, false}, {B, kMinute + 70, true, L::NONE},
       // A's minute (from 100) is over.
       {A, kMinute + 100, true, L::NONE}});
  RunSteps("the clock wraps",
      {{A, 0xFFFFFF00, true, L::NONE}, {A, 0xFFFFFF80, true, L::NONE}, {A, 0, true, L::NONE},
       {A, 10, true, L::NONE}, {A, 20, true, L::ALL}, {A, 30, false}, {A, kMinute - 0x100, true, L::NONE}});
}

TEST(LoginGuard, NewSourcesGainNothing) {
  CLoginGuard g;
  // Each try from an address of its own: the count over all locks everyone
  // out at the fifth, addresses never seen included.
  for (ULONG a = 1; a <= 4; ++a) EXPECT_EQ(L::NONE, g.Failed(a, a));
  EXPECT_EQ(L::ALL, g.Failed(5, 5));
  for (ULONG a = 1; a <= 12; ++a) EXPECT_FALSE(g.MayCheck(a, 10)) << a;
  for (ULONG a = 1; a <= 12; ++a) EXPECT_TRUE(g.MayCheck(a, kMinute + 1)) << a;
}

}  // namespace
