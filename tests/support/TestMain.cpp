#include <gtest/gtest.h>

#include "TempPrefix.h"
#include "win32/platform.h"

int main(int argc, char** argv)
{
    QxSetProductName("quenlix"); // as the host does
    qxtest::TestRoot(); // the prefix exists before any test touches the layer
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
