#include <gtest/gtest.h>

#include "TempPrefix.h"

int main(int argc, char** argv)
{
    qxtest::TestRoot(); // the prefix exists before any test touches the layer
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
