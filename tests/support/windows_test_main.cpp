// Entry point of the Windows test programs: the sender's own floating-point setting, then the tests.
#include <gtest/gtest.h>

#include "windows_calls.h"

int main(int argc, char **argv) {
    SetFloatingPointControl();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
