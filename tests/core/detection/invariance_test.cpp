// Not yet
#include <gtest/gtest.h>
