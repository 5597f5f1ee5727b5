#include <gtest/gtest.h>

#include "context.h"

TEST(PageAssets, StartPageIsInTheTable) {
  EXPECT_NE(pendyx::generated::kPageAssets.find("/index.html"), nullptr);
}
