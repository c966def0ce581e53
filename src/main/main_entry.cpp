#include <cstdio>
#include <cstdlib>

#include "main/startup.hpp"
#include "ui/application.hpp"

int main(int argc, char** argv) {
    const int code = wyvern::main::run_startup(argc, argv, [](wyvern::main::StartupData startup) {
        wyvern::ui::run_application(std::move(startup));
    });
    // Background jobs may still be running on the pool: end here, without static destructors.
    std::fflush(nullptr);
    std::_Exit(code);
}
