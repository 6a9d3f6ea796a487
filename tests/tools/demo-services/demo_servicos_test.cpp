#include <gtest/gtest.h>
TEST(DemoServicos, Placeholder) {}
