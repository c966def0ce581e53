#pragma once

#include <filesystem>

namespace wyvern::test {

// Makes every test of the program prove that it wrote nothing outside its own temporary
// folders. The process gets a temporary folder of its own (TMPDIR points there, so TempDir and
// anything else that asks for the temporary folder lands in it); after each test, whatever is
// new in that folder or in the working folder fails the test and is removed. Call once, after
// GoogleTest is initialised.
void install_write_guard();

// A folder (or file) in the temporary folder that a fixture keeps for the whole process, such
// as the test CA; the guard does not count it as left behind.
void keep_until_exit(const std::filesystem::path& path);

// This process's id: a forked child (a death test) leaves the process's folders to its parent.
int process_id();

}  // namespace wyvern::test
