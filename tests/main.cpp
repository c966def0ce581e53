// The entry of every test program: GoogleTest and GoogleMock, with the guard that fails a test
// which wrote outside its temporary folders.
#include <gmock/gmock.h>

#include "support/write_guard.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    wyvern::test::install_write_guard();
    return RUN_ALL_TESTS();
}
