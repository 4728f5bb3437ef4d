/*
 * Checks the text a LogContext prints: pairs sorted by key whatever order they were given in,
 * values unescaped, and a new set replacing the old.
 */
#include "logger.h"

#include <gtest/gtest.h>

TEST(LogContextTest, PairsInKeyOrderEachFollowedBySeparator) {
  LogContext context;
  EXPECT_EQ(context.printLogContext(), "");
  context.setLogContext({{"b", "2"}, {"a", "1"}});
  EXPECT_EQ(context.printLogContext(), "a: 1, b: 2, ");
  context.setLogContext({{"c", "x, y: z"}});
  EXPECT_EQ(context.printLogContext(), "c: x, y: z, ");
  LogContext copy;
  copy.copyLogContextFrom(context);
  EXPECT_EQ(copy.printLogContext(), "c: x, y: z, ");
}
